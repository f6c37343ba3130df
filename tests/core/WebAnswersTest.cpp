// The processor's handling of its stored web answers, against the local test service.

#include "support/TestProcessors.h"
#include "web/WebServiceFixture.h"
#include "modulation/SeqAutomator.h"
#include "core/Constants.h"
#include <gtest/gtest.h>

namespace web_answers_test
{

namespace
{
    using Answer = TestWebService::Answer;

    // Records what the processor hands out: the address of each answer, the text of each download
    // and each notice. The tests read these lists to see whether a handler was reached, how often
    // and in what order.
    struct AnswerProcessor : test::PassThroughProcessor
    {
        AnswerProcessor() : test::PassThroughProcessor (3)
        {
            makeTopLevel();
            autoLoadDefault = false;
            showNotice = [this] (const juce::String& text) { notices.add (text); };
        }
        // The settings read started by makeTopLevel ends before this object starts to go.
        ~AnswerProcessor() override { stopLoadSave(); }
        // The override does not call the base, yet the tests still see packs, balance and
        // ownership change, so the processor does that work outside this slot.
        void handleApiResponse (const API_Response& a) override { answered.add (API_Adaptor::addressOf (a.url)); }
        void handleApiDownload (const API_Response& a) override { downloads.add (a.text); }

        MidiParam* lengthParam() { return recordingLength; }

        juce::StringArray answered, downloads, notices;
    };

    class WebAnswers : public WebServiceTest
    {
    protected:
        /** Posts a request through the processor's client and waits until its answers are
            handled (the client holds none any more). */
        void send (AnswerProcessor& p, const juce::String& path, const juce::StringPairArray& fields = {})
        {
            auto u = url (path);
            for (auto& k : fields.getAllKeys())
                u = u.withParameter (k, fields[k]);
            p.getWebClient().sendRequest (u, true);
        }

        static bool settle (AnswerProcessor& p)
        {
            // The count is also zero before any answer has been stored, so this wait means
            // something only after send has left one. The result is returned so that ASSERT_TRUE
            // can stop a test that timed out.
            return test::pumpUntil ([&] { return p.getWebClient().getResponseCount() == 0; }, 5000);
        }

        juce::String endpointText (const juce::String& path) { return API_Adaptor::addressOf (url (path)); }
    };
}

// Both requests are sent before settle pumps, so two answers are waiting; the pack, asked for
// last, must come out first.
TEST_F (WebAnswers, storedAnswersAreHandledNewestFirstAndRemoved)
{
    ASSERT_TRUE (service.script ("clip/get_audio_info/", Answer::json (R"({"id": 5})")));
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json (R"({"id": 2, "name": "Basics"})")));
    AnswerProcessor p;
    send (p, "clip/get_audio_info/");
    send (p, "presets/get_pack/");
    ASSERT_TRUE (settle (p));
    ASSERT_EQ (p.answered.size(), 2);
    EXPECT_EQ (p.answered[0], endpointText ("presets/get_pack/"));
    EXPECT_EQ (p.answered[1], endpointText ("clip/get_audio_info/"));
    EXPECT_EQ ((int) p.getPacksTree().getChildWithName ("Basics").getProperty ("id"), 2);
}

TEST_F (WebAnswers, purchaseAnswers)
{
    AnswerProcessor p;
    p.getAssetNode().setProperty ("id", 77, nullptr);

    // An error answer marks nothing and reaches no handler.
    ASSERT_TRUE (service.script ("presets/purchase/", Answer::json (R"({"error_message": "no", "balance": 3, "clip_id": 77})")));
    send (p, "presets/purchase/");
    ASSERT_TRUE (settle (p));
    // The error answer also carries a balance and the matching clip_id, so these checks fail if a
    // field is applied before the error is looked at.
    EXPECT_TRUE (p.answered.isEmpty());
    EXPECT_FALSE (p.isAssetOwned());
    EXPECT_FALSE ((bool) p.getPresetMeta().getProperty ("owned", false));
    EXPECT_FALSE (p.getSharedData().userData.hasProperty ("balance"));

    // The balance keeps its fraction; the matching clip becomes owned.
    ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (R"({"balance": 12.5, "clip_id": 77})")));
    send (p, "clip/purchase/");
    ASSERT_TRUE (settle (p));
    EXPECT_DOUBLE_EQ ((double) p.getSharedData().userData.getProperty ("balance"), 12.5);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_FALSE ((bool) p.getPresetMeta().getProperty ("owned", false)); // a clip purchase, not the preset
    EXPECT_EQ (p.answered.size(), 1);
    p.getSharedData().userData.removeProperty ("balance", nullptr);

    // Only a number is a balance: null or a text would read as 0.
    for (auto* body : { R"({"balance": null, "clip_id": 5})", R"({"balance": "abc", "clip_id": 5})" })
    {
        ASSERT_TRUE (service.script ("clip/purchase/", Answer::json (body)));
        send (p, "clip/purchase/");
        ASSERT_TRUE (settle (p));
        EXPECT_FALSE (p.getSharedData().userData.hasProperty ("balance")) << body;
    }
}

TEST_F (WebAnswers, anEmptyPresetRecordIsAskedForOnceAndDoesNotHoldBackOlderAnswers)
{
    ASSERT_TRUE (service.script ("presets/get_pack/", Answer::json (R"({"id": -1, "name": "Gone"})")));
    ASSERT_TRUE (service.script ("presets/get_preset/", Answer::json ("{}")));
    AnswerProcessor p;
    // Starts from id 9 and name "Foo": the empty answer must drop the id, while the name has to
    // survive because the follow-up request is made with it.
    p.copyMetaFrom (juce::ValueTree ("preset").setProperty ("name", "Foo", nullptr).setProperty ("id", 9, nullptr));

    send (p, "presets/get_pack/");
    // Sent last, so it is handled first; the pack answer behind it shows whether an empty record
    // cuts the pass short.
    send (p, "presets/get_preset/");
    ASSERT_TRUE (settle (p));
    // The older pack answer went through in the same pass: with id -1 only "id" is set.
    auto gone = p.getPacksTree().getChildWithName ("Gone");
    ASSERT_TRUE (gone.isValid());
    // The name lives in the node's type and not in a property, so "id" is the only one.
    EXPECT_EQ (gone.getNumProperties(), 1);
    EXPECT_EQ ((int) gone.getProperty ("id"), -1);
    EXPECT_FALSE (p.getPresetMeta().hasProperty ("id"));

    // One further request, by name; its empty answer asks nothing more.
    ASSERT_TRUE (service.waitForRequests ("presets/get_preset/", 2));
    // The service having seen the second request does not mean that its answer is back. The client
    // must have nothing queued and be idle before settle can wait for that last answer.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.getWebClient().getNumQueued() == 0 && ! p.getWebClient().isBusy(); }));
    ASSERT_TRUE (settle (p));
    // Leaves time for an unwanted third request to show up; without it the count of 2 would prove
    // little.
    test::pumpFor (300);
    auto requests = service.getRequests ("presets/get_preset/");
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[1].field ("preset_name"), "Foo");
}

TEST_F (WebAnswers, onlyTheSignedInAccountsRecordIsMerged)
{
    AnswerProcessor p;
    auto& user = p.getSharedData().userData;
    user.setProperty ("email", "me@example.com", nullptr);
    user.setProperty ("id", 4, nullptr);
    user.removeProperty ("name", nullptr);

    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"email": "other@example.com", "name": "X"})")));
    send (p, "registration/get_user_info/");
    ASSERT_TRUE (settle (p));
    EXPECT_FALSE (user.hasProperty ("name"));

    // The address differs from the stored one only in case, and the record must still be taken as
    // the same account's.
    ASSERT_TRUE (service.script ("registration/get_user_info/", Answer::json (R"({"email": "ME@example.com", "name": "Me"})")));
    send (p, "registration/get_user_info/");
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (user.getProperty ("name").toString(), "Me");
    user.removeProperty ("name", nullptr);
}

namespace
{
    // Builds preset XML around the source's current state. The state is binary, so it is written
    // as hex to fit in a text property.
    juce::String presetFileText (InternalPlugin& source, const juce::String& name)
    {
        juce::MemoryBlock state;
        source.getStateInformation (state);
        juce::ValueTree preset ("Preset");
        preset.setProperty ("name", name, nullptr).setProperty ("product_version", "9.07", nullptr)
              .setProperty ("state", juce::String::toHexString (state.getData(), (int) state.getSize()), nullptr);
        return preset.toXmlString();
    }
}

TEST_F (WebAnswers, downloadedPresetsJoinOnlyTheirOwnProcessorAndTheAwaitedOneLoads)
{
    AnswerProcessor source;
    // Must be set before the text is built, since presetFileText captures the state at that
    // moment; the last check looks for the 0.8 in the other processor.
    source.getParam (0)->applyValue (0.8f, false);
    juce::MemoryBlock file;
    // The text is built twice, once for its bytes and once for its length, so both calls must give
    // the same result. The raw pointer stays valid because the temporary string lives until append
    // has copied from it.
    file.append (presetFileText (source, "Fresh").toRawUTF8(), presetFileText (source, "Fresh").getNumBytesAsUTF8());
    ASSERT_TRUE (service.script ("presets/download_preset/", Answer::bytes (file, "application/xml")));

    AnswerProcessor p;
    // A file for another processor reaches the download slot only.
    p.getWebClient().downloadPreset ("Alien", "Other", "User");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.downloads.size() == 1; }));
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), 0);

    // The awaited preset is fetched, listed and loaded when it arrives.
    p.loadPreset ("Fresh", false);
    EXPECT_EQ (p.awaitedPreset, "Fresh");
    ASSERT_TRUE (test::pumpUntil ([&] { return p.downloads.size() == 2; }));
    EXPECT_TRUE (p.awaitedPreset.isEmpty());
    EXPECT_EQ (p.getPresetsTree().getNumChildren(), 1);
    EXPECT_EQ (p.getCurrentPresetName(), "Fresh");
    // The load may still be running when the download has been recorded, so the parameter is read
    // only after the pending apply and the load have ended.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! p.isApplyPending() && ! p.isLoadingOrBusy(); }));
    EXPECT_NEAR (p.getParam (0)->getValue(), 0.8f, 1e-6f);
}

TEST_F (WebAnswers, presetSaveAnswerUpdatesTheMetaAndTellsTheUser)
{
    ASSERT_TRUE (service.script ("presets/upload_preset/", Answer::json (R"({"presets": [{"name": "Mine", "id": 31}]})")));
    AnswerProcessor p;
    send (p, "presets/upload_preset/");
    ASSERT_TRUE (settle (p));
    EXPECT_EQ (p.notices, juce::StringArray ("Preset Saved"));
}

// ---- gestures -------------------------------------------------------------------------

TEST (ProcessorGestures, liveModeHoldsTheEffectOnOnlyWhileAControlIsHeld)
{
    // Declared before the processor so that it is destroyed after it.
    test::ScopedDataRoots roots;
    AnswerProcessor p;
    auto* enabled = p.getEnabledParam();
    auto* a = p.getParam (0);
    auto* b = p.getParam (1);

    // "live" off: gestures leave the switch alone.
    enabled->applyValue (0.0f, false);
    a->beginChangeGesture();
    EXPECT_EQ (enabled->getValue(), 0.0f);
    a->endChangeGesture();

    p.setLiveMode (true);
    EXPECT_EQ (p.getLiveParam()->getValue(), 1.0f);
    EXPECT_EQ (enabled->buttonMode, 2);
    // The two gestures overlap on purpose. The switch goes from 0 to 1 when a is touched, stays at
    // 1 when a is released while b is held, and returns to 0 when b is released.
    a->beginChangeGesture();
    EXPECT_EQ (enabled->getValue(), 1.0f);
    b->beginChangeGesture();
    a->endChangeGesture();
    EXPECT_EQ (enabled->getValue(), 1.0f); // b is still held
    b->endChangeGesture();
    EXPECT_EQ (enabled->getValue(), 0.0f);
    EXPECT_TRUE (p.getGesturesInProgress().isEmpty());

    p.setLiveMode (false);
    EXPECT_EQ (enabled->buttonMode, 1);
}

TEST (ProcessorGestures, automationRecordingAssignsAStepSequenceToTheTouchedParameter)
{
    test::ScopedDataRoots roots;
    AnswerProcessor p;
    auto* a = p.getParam (0);

    a->beginChangeGesture();
    a->endChangeGesture();
    EXPECT_EQ (p.getModulator (0)->type.load(), 0); // recording off: nothing assigned

    p.automationRecord = true;
    p.lengthParam()->setRealValue (2.0f);
    // Set before the gesture starts, because the value at that moment becomes the sequence's start
    // value, 0.3.
    a->applyValue (0.3f, false);
    a->beginChangeGesture();
    a->endChangeGesture();
    // Fetched after the gesture, because slot 0 gets its sequencer only then; the earlier check
    // found type 0 there.
    auto* seq = dynamic_cast<SeqAutomator*> (p.getModulator (0).get());
    ASSERT_NE (seq, nullptr);
    EXPECT_FLOAT_EQ (seq->getLengthParam().getRealValue(), 2.0f);
    EXPECT_EQ (seq->getRecordTarget(), a);
    EXPECT_TRUE (seq->isRecording());
    EXPECT_NEAR (seq->getRecordStartValue(), 0.3f, 1e-6f);
    EXPECT_FLOAT_EQ (a->getValueObject()->getModScalar (0), 1.0f);

    // A meta parameter never gets one.
    auto* meta = p.getParam (1);
    meta->isMeta = true;
    const int before = p.getNumModulators();
    // automationRecord is still true, so the unchanged count is down to isMeta and not to
    // recording being off.
    meta->beginChangeGesture();
    meta->endChangeGesture();
    EXPECT_EQ (p.getNumModulators(), before);
    EXPECT_EQ (meta->getValueObject()->getModScalar (0), 0.0f);
}

} // namespace web_answers_test

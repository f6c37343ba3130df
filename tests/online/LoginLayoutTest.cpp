/*
 * Drives the sign-up and login form as a user would and checks three results: the notices shown,
 * the shared account data, and the requests that reached the test web service. The fixture puts
 * two accounts on the service before a test starts, and its helpers type into labels, press
 * buttons and search the recorded requests for a text. Edits and presses end in the message loop,
 * so those helpers pump it before they return and the assertions can follow directly. A form looks
 * at the shared data when it is made, so tests that need a remembered e-mail must store it first.
 */
#include "online/LoginLayout.h"
#include "online/AccountTestFixture.h"
#include "core/FileUtils.h"
#include "ui/widgets/DisplayWindow.h"

#include <gtest/gtest.h>

namespace login_layout_test
{

using namespace juce;
using Answer = TestWebService::Answer;

namespace
{
    /** Keeps every log line written while it is installed. */
    struct CapturingLogger : public Logger
    {
        // The current logger is read in the initialiser, before the body installs this one; the
        // other way round, previous would point at this object. Capturing loggers that overlap
        // must be destroyed in reverse order, or a stale pointer is put back.
        CapturingLogger() : previous (Logger::getCurrentLogger()) { Logger::setCurrentLogger (this); }
        ~CapturingLogger() override { Logger::setCurrentLogger (previous); }
        void logMessage (const String& message) override { lines.add (message); }

        // Not owned. It is null when no logger was installed, and giving null back to JUCE
        // restores just that.
        Logger* previous;
        StringArray lines;
    };

    /** c's snapshot over the window colour it is shown on, for a person to look at. */
    Image onDark (Component& c)
    {
        const auto shot = test::ui::snapshot (c);
        return test::ui::render (c.getWidth(), c.getHeight(), [&shot] (Graphics& g)
        {
            // The fill comes first because drawing it after the shot would cover the form.
            g.fillAll (LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::backgroundColourId));
            g.drawImageAt (shot, 0, 0);
        });
    }

    // Account 21 has a display name and account 22 has an empty one. The login tests depend on
    // that difference: a name is only sent for an account without one. The sign-up test also
    // depends on the ids, since it expects the next account to be 23.
    class LoginFixture : public test::online::AccountFixture
    {
    protected:
        void SetUp() override
        {
            // The accounts are stored after the base set-up, so that they are added to the state
            // it prepares.
            AccountFixture::SetUp();
            ASSERT_TRUE (service.setAccounts ({ account (21, "kim@tavrin.test", "kim_l", "Secret1!", "Kim"),
                                                account (22, "dj@tavrin.test", "dj_k", "mypassword", "") }));
        }

        /** Types text into a field through its in-place editor, as a user would. */
        static void type (Label& field, const String& text)
        {
            // A Label has a text editor only while it is being edited, so this call has to come
            // before getCurrentTextEditor(). The assertion below leaves just this helper on
            // failure; the calling test runs on.
            field.showEditor();
            ASSERT_NE (field.getCurrentTextEditor(), nullptr);
            field.getCurrentTextEditor()->setText (text, true);
            // False means the editor's contents are kept and become the label's text. True would
            // discard what was typed.
            field.hideEditor (false);
            test::deliverPending();
        }

        /** A press as the user makes it: the click arrives through the message loop. */
        static void click (Button& button)
        {
            // triggerClick() only posts a message. Without the pump on the next line the button's
            // action would not have run when the helper returns.
            button.triggerClick();
            test::deliverPending();
        }

        /** Notices the form shows inside itself. */
        static StringArray formNotices (LoginLayout& form)
        {
            // Looks at direct children only and returns the texts in child order, so comparing
            // with a one-element array also proves that there is no second notice.
            StringArray texts;
            for (auto* child : form.getChildren())
                if (auto* notice = dynamic_cast<DisplayWindow*> (child))
                    texts.add (notice->getText());
            return texts;
        }

        std::unique_ptr<LoginLayout> makeForm()
        {
            // Tests set up shared->userData before calling this: with a remembered e-mail the form
            // opens on the login tab, without one on sign-up.
            auto form = std::make_unique<LoginLayout>();
            form->setSize (300, 180);
            return form;
        }

        /** Every service request that carries text in any field, except the path given. */
        int requestsCarrying (const String& text, const String& exceptPath)
        {
            // Counts requests, not occurrences: a request with the text in its query and in two
            // fields adds one.
            int n = 0;
            for (const auto& r : service.getRequests())
            {
                // The excepted path is the one that has to carry the password. Both sides are
                // normalised, so two spellings of one path compare as equal.
                if (TestWebService::normalisePath (r.path) == TestWebService::normalisePath (exceptPath))
                    continue;
                // The query is searched as well as the fields, since a password could also leave
                // as part of the URL.
                bool carries = r.query.contains (text);
                for (const auto& [name, value] : r.fields)
                    carries = carries || value.contains (text);
                n += carries ? 1 : 0;
            }
            return n;
        }
    };
}

// The notice shows which check stopped the form. The row with "bad-name" and the passwords "a" and
// "b" breaks all three rules, yet only "Invalid Email" is expected, so the e-mail is checked
// before the other two.
TEST_F (LoginFixture, SignUpChecksRunInOrderAndAFailureSendsNothing)
{
    struct Case
    {
        const char* email;
        const char* user;
        const char* password;
        const char* confirm;
        const char* notice;
    };
    // Several rows sit on an edge. "Secret" and "secret" differ in case only, and two empty
    // passwords are equal but still refused. An emptied password field is read as its placeholder
    // "password" by readField(), so the last row, empty against "password", would pass as a match
    // if those readings were compared.
    const Case cases[] = {
        { "kim@tavrin", "kim_l", "a", "a", "Invalid Email" },
        { "kim @tavrin.test", "kim_l", "a", "a", "Invalid Email" },
        { "", "kim_l", "a", "a", "Invalid Email" },
        { "kimtavrin.test", "bad-name", "a", "b", "Invalid Email" },
        { "new@tavrin.test", "dj-k", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "dj k", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "dj\xc3\xa9", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "username", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "username or email", "a", "a", "User Name Invalid" },
        { "new@tavrin.test", "new_1", "Secret", "secret", "Passwords Don't Match" },
        { "new@tavrin.test", "new_1", "", "", "Passwords Don't Match" },
        { "new@tavrin.test", "new_1", "", "password", "Passwords Don't Match" },
    };
    for (const auto& c : cases)
    {
        // The user name needs fromUTF8() because one row holds a letter made of two bytes; the
        // plain String constructor takes ASCII.
        SCOPED_TRACE (String (c.email) + " / " + String::fromUTF8 (c.user) + " / " + c.password + " / " + c.confirm);
        // A new form for each row keeps the notice of the row before out of formNotices().
        auto form = makeForm();
        ASSERT_TRUE (form->isSigningUp());
        // With a synchronous notification the form's listeners have run when setText() returns, so
        // nothing has to be pumped before the press.
        form->getEmailField().setText (c.email, sendNotificationSync);
        form->getUserField().setText (String::fromUTF8 (c.user), sendNotificationSync);
        form->getPasswordField().setText (c.password, sendNotificationSync);
        form->getConfirmField().setText (c.confirm, sendNotificationSync);
        click (form->getActionButton());
        EXPECT_EQ (formNotices (*form), StringArray (c.notice));
    }
    // Asked after the loop, so one request from any of the thirteen rows would show here. An id of
    // -1 means that nobody is signed in.
    EXPECT_EQ (service.countRequests ("customer/register/"), 0);
    EXPECT_EQ (shared->getUserId(), -1);
}

// The fields are typed through their editors here, unlike in the table test, so the path from
// editor to label to request is covered as well.
TEST_F (LoginFixture, AValidSignUpRegistersSignsInAndForgetsThePassword)
{
    // The logger and the notice watch are installed before the form exists, so that lines and
    // notices from its construction are caught too.
    CapturingLogger log;
    NoticeWatch notices;
    auto form = makeForm();
    ChangeCounter changes (*form);
    EXPECT_EQ (form->getActionButton().getButtonText(), "Register");
    type (form->getEmailField(), "new@tavrin.test");
    type (form->getUserField(), "new_1");
    type (form->getPasswordField(), "Hidden99");
    type (form->getConfirmField(), "Hidden99");
    click (form->getActionButton());

    const auto requests = service.getRequests ("customer/register/");
    ASSERT_EQ (requests.size(), 1);
    // The whole list of names is compared, so a further field, such as the confirmation, would
    // fail the test.
    EXPECT_EQ (requests[0].fieldNames(), StringArray ({ "email", "password", "user_name" }));
    EXPECT_EQ (requests[0].field ("email"), "new@tavrin.test");
    EXPECT_EQ (requests[0].field ("password"), "Hidden99");
    EXPECT_EQ (requests[0].field ("user_name"), "new_1");

    // The fixture's accounts hold 21 and 22, and the new account is expected to get the next id.
    EXPECT_EQ (shared->getUserId(), 23);
    EXPECT_EQ (shared->getUserEmail(), "new@tavrin.test");
    EXPECT_FALSE (shared->userData.hasProperty ("password"));
    // Id and e-mail both change, but listeners are to hear of the sign-in once.
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (notices.shown(), StringArray ("Success!!"));
    EXPECT_TRUE (form->getPasswordField().getText().isEmpty());
    EXPECT_TRUE (form->getConfirmField().getText().isEmpty());
    // The registration itself must carry the password and is left out of the count; a hit anywhere
    // else is a failure.
    EXPECT_EQ (requestsCarrying ("Hidden99", "customer/register/"), 0);
    for (const auto& line : log.lines)
        EXPECT_FALSE (line.contains ("Hidden99")) << line;
}

// The login answer has to be merged into the shared data: the account's id, e-mail and name come
// in, while the local "directory" property and the child tree stored beforehand must survive.
TEST_F (LoginFixture, ALoginByEmailTakesTheAccountWithoutThePasswordAndSendsOneChangeMessage)
{
    const auto folder = shared->userFolder.getFullPathName();
    shared->userData.setProperty ("directory", folder, nullptr);
    shared->userData.appendChild (ValueTree ("Tavrin").setProperty ("version", "9.07", nullptr), nullptr);
    CapturingLogger log;
    NoticeWatch notices;
    auto form = makeForm();
    ChangeCounter changes (*form);
    // No e-mail is remembered at this point, so the form opens on sign-up and has to be switched.
    click (form->getLoginTab());
    ASSERT_FALSE (form->isSigningUp());
    EXPECT_EQ (form->getActionButton().getButtonText(), "Login");
    EXPECT_FALSE (form->getEmailField().isVisible());

    // The login tab has a single field for either kind of name. An e-mail is typed here; the next
    // test also logs in with a user name.
    type (form->getUserField(), "kim@tavrin.test");
    type (form->getPasswordField(), "Secret1!");
    click (form->getActionButton());

    EXPECT_EQ (shared->getUserId(), 21);
    EXPECT_EQ (shared->getUserEmail(), "kim@tavrin.test");
    // The name was not typed anywhere, so it can only come from the account in the answer.
    EXPECT_EQ (shared->getUserName(), "Kim");
    EXPECT_EQ (shared->userData["directory"].toString(), folder);
    EXPECT_TRUE (shared->userData.getChildWithName ("Tavrin").isValid()) << "the products' children stay";
    EXPECT_FALSE (shared->userData.hasProperty ("password"));
    MemoryBlock fileBytes;
    ASSERT_TRUE (MySharedData::getUserDataFile().loadFileAsData (fileBytes));
    EXPECT_EQ (fileBytes.toString().indexOf ("Secret1!"), -1);
    // The id shows that the file was written by this login. Without it, the search for the
    // password above could pass on a file that the login had not touched.
    EXPECT_EQ ((int) readValueTreeFile (MySharedData::getUserDataFile())["id"], 21);

    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (notices.shown(), StringArray ("Success!!"));
    EXPECT_EQ (service.countRequests ("registration/set_user_info/"), 0) << "the account has a name";
    EXPECT_EQ (requestsCarrying ("Secret1!", "customer/login/"), 0);
    EXPECT_TRUE (form->getPasswordField().getText().isEmpty());
    for (const auto& line : log.lines)
        EXPECT_FALSE (line.contains ("Secret1!")) << line;
}

// Account 22 has an empty name. After a login as "dj_k" the form sends that text as the name;
// after a login by e-mail it must send nothing, so that the address does not end up as a display
// name.
TEST_F (LoginFixture, ANamelessAccountGetsTheUserNameButNeverTheEmail)
{
    struct Case
    {
        const char* user;
        bool sendsName;
    };
    for (const auto& c : { Case { "dj_k", true }, Case { "dj@tavrin.test", false } })
    {
        SCOPED_TRACE (c.user);
        // Clears the requests of the row before. Otherwise the name sent for "dj_k" would still be
        // counted in the e-mail row, which expects none.
        ASSERT_TRUE (service.reset());
        ASSERT_TRUE (service.setAccounts ({ account (22, "dj@tavrin.test", "dj_k", "mypassword", "") }));
        // The first row leaves id 22 behind, and with it the id check below would pass in the
        // second row even if the login had failed.
        shared->userData.removeAllProperties (nullptr);
        auto form = makeForm();
        click (form->getLoginTab());
        type (form->getUserField(), c.user);
        type (form->getPasswordField(), "mypassword");
        click (form->getActionButton());
        ASSERT_EQ (shared->getUserId(), 22);

        const auto sent = service.getRequests ("registration/set_user_info/");
        if (c.sendsName)
        {
            ASSERT_EQ (sent.size(), 1);
            // The typed text was a user name, so the address in "user_email" must have been taken
            // from the login answer.
            EXPECT_EQ (sent[0].fieldNames(), StringArray ({ "user_email", "name" }));
            EXPECT_EQ (sent[0].field ("user_email"), "dj@tavrin.test");
            EXPECT_EQ (sent[0].field ("name"), "dj_k");
            EXPECT_EQ (shared->getUserName(), "dj_k");
        }
        else
        {
            EXPECT_EQ (sent.size(), 0);
            // Leaves open which name is shown, as long as it is not the address.
            EXPECT_NE (shared->getUserName(), "dj@tavrin.test");
        }
    }
}

TEST_F (LoginFixture, AFailedLoginChangesNothingAndSaysWhy)
{
    shared->userData.setProperty ("email", "kim@tavrin.test", nullptr).setProperty ("directory", "/music/loops", nullptr);
    shared->userData.appendChild (ValueTree ("Tavrin").setProperty ("version", "9.07", nullptr), nullptr);
    // A ValueTree is a handle to shared data, so a plain copy would change along with the original
    // and the comparison below could not fail. createCopy() makes a separate tree, children
    // included.
    const auto before = shared->userData.createCopy();
    API_Adaptor::setTimeoutScale (0.2);

    struct Case
    {
        const char* name;
        // Runs before the form of its row is made. What it changes stays in force for later rows
        // until one of them changes it again.
        std::function<void()> arrange;
        const char* password;
        const char* notice;
    };
    // The order of the rows matters: "unreachable" points the adaptor at an address without the
    // service, and "not json" points it back before it scripts its answer. A row put between them
    // would have to do the same. A refusal gives "Invalid Login", a message in an error body is
    // shown as it is, and the other failures give "Network Error".
    const Case cases[] = {
        { "refused", [] {}, "wrong", "Invalid Login" },
        { "unreachable", [] { API_Adaptor::setServiceAddress ("http://127.0.0.1:9/"); }, "Secret1!", "Network Error" },
        { "not json", [this] { API_Adaptor::setServiceAddress (service.getBaseAddress());
                               service.script ("customer/login/", Answer::json ("<html>down</html>", 502)); }, "Secret1!", "Network Error" },
        { "empty answer", [this] { service.script ("customer/login/", Answer::json ("{}")); }, "Secret1!", "Network Error" },
        // An error status's body is read for its message, never taken for an account.
        { "refused with 401", [this] { service.script ("customer/login/", Answer::json (R"({"error_message": "Locked"})", 401)); },
          "Secret1!", "Locked" },
        { "account in a 500", [this] { service.script ("customer/login/", Answer::json (R"({"id": 4, "email": "kim@tavrin.test"})", 500)); },
          "Secret1!", "Network Error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();
        NoticeWatch notices;
        auto form = makeForm();
        ChangeCounter changes (*form);
        ASSERT_FALSE (form->isSigningUp()) << "a remembered e-mail opens the login tab";
        EXPECT_EQ (form->getUserField().getText(), "kim@tavrin.test");
        type (form->getPasswordField(), c.password);
        click (form->getActionButton());
        EXPECT_EQ (notices.shown(), StringArray (c.notice));
        // isEquivalentTo() compares properties and children by value. The == operator would ask
        // whether both are the same tree, which a copy is not.
        EXPECT_TRUE (shared->userData.isEquivalentTo (before)) << shared->userData.toXmlString();
        EXPECT_EQ (changes.count, 0);
    }
}

// Masking is tested by comparing pictures, because the label and the editor both hold the text in
// clear and only the drawing hides it.
TEST_F (LoginFixture, PasswordsAreDrawnMaskedAndEmptyFieldsShowTheirPlaceholderInItalics)
{
    auto form = makeForm();
    auto& password = form->getPasswordField();
    password.showEditor();
    // Valid only until hideEditor() below, which deletes the editor.
    auto* editor = password.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPasswordCharacter(), (juce_wchar) '*');
    editor->setText ("mypassword", true);
    {
        // The editor draws what a plain editor draws for ten asterisks, not the text in clear.
        const auto masked = test::ui::snapshot (*editor);
        // Keeps the comparisons that follow from being made against an empty picture.
        EXPECT_FALSE (test::ui::isBlank (masked));
        TextEditor plain;
        plain.setSize (editor->getWidth(), editor->getHeight());
        // Font, border, indents and colours are copied so that the text is the only thing left to
        // tell the two editors apart.
        plain.setFont (editor->getFont());
        plain.setBorder (editor->getBorder());
        plain.setIndents (editor->getLeftIndent(), editor->getTopIndent());
        for (auto id : { TextEditor::textColourId, TextEditor::backgroundColourId, TextEditor::outlineColourId,
                         TextEditor::focusedOutlineColourId, TextEditor::highlightColourId })
            plain.setColour (id, editor->findColour (id));
        plain.setText ("mypassword");
        // The clear text must differ clearly before the ten asterisks are compared. This shows
        // that the measure can tell the two apart, so that the small count in the second check
        // means something.
        EXPECT_GT (test::ui::countDifferences (masked, test::ui::snapshot (plain), 30), 20);
        plain.setText ("**********");
        EXPECT_LT (test::ui::countDifferences (masked, test::ui::snapshot (plain), 30), 5);
    }
    // Has to be written while the editor is still open, as the picture is meant to show the
    // editing state.
    test::ui::writeArtefact (onDark (*form), "login_form_editing_password");
    password.hideEditor (false);
    test::deliverPending();
    ASSERT_EQ (password.getText(), "mypassword");
    EXPECT_FALSE (password.getFont().isItalic());

    // Drawn exactly like a plain label showing ten asterisks.
    Label reference ("plain", String::repeatedString ("*", 10));
    reference.setFont (password.getFont());
    reference.setJustificationType (password.getJustificationType());
    reference.setBorderSize (password.getBorderSize());
    for (auto id : { Label::textColourId, Label::backgroundColourId, Label::outlineColourId })
        reference.setColour (id, password.findColour (id));
    reference.setSize (password.getWidth(), password.getHeight());
    EXPECT_EQ (test::ui::countDifferences (test::ui::snapshot (password), test::ui::snapshot (reference)), 0);

    type (form->getEmailField(), "new@tavrin.test");
    type (form->getUserField(), "new_1");
    type (form->getConfirmField(), "mypassword");
    test::ui::writeArtefact (onDark (*form), "login_form_sign_up");

    // Emptied: the placeholder returns in italics.
    const auto typed = test::ui::snapshot (password);
    type (password, "");
    EXPECT_TRUE (password.getText().isEmpty());
    EXPECT_TRUE (password.getFont().isItalic());
    const auto empty = test::ui::snapshot (password);
    EXPECT_GT (test::ui::countDifferences (typed, empty, 8), 10);
    EXPECT_FALSE (test::ui::isBlank (empty));
    // getText() is empty here while readField() returns the placeholder, so code that uses
    // readField() has to expect this word for an empty field.
    EXPECT_EQ (LoginLayout::readField (password), "password");

    // Hiding the form forgets what was typed.
    form->setVisible (true);
    type (form->getPasswordField(), "mypassword");
    form->setVisible (false);
    EXPECT_TRUE (form->getPasswordField().getText().isEmpty());
    // The confirmation was typed before the pictures were written and not touched since, so hiding
    // the form is what empties it.
    EXPECT_TRUE (form->getConfirmField().getText().isEmpty());
}

}

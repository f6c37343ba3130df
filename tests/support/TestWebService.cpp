/*
 * Runs a Python web service as a child process on the loopback interface and lets a test script
 * its answers and read back what it received. The constructor starts the process and polls a file
 * for the port; after that each operation is one HTTP request below /__control/, sent by control()
 * over a fresh socket. Scripts and accounts go out as JSON, and the request log comes back as
 * JSON. If startup fails, no port is stored and error says why; control() then returns empty text,
 * so the setters return false and the request queries come back empty.
 */
#include "TestWebService.h"
#include <juce_events/juce_events.h>

namespace
{
    juce::File scriptFile()
    {
        // The source folder comes from the build: with a compiler cache __FILE__ may be relative.
        return juce::File (TAVRIN_TEST_SOURCE_DIR).getChildFile ("support/web_service/test_web_service.py");
    }

    juce::var answerToVar (const TestWebService::Answer& a)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("status", a.status);
        // Base64 carries any bytes through JSON text, including zeros and invalid UTF-8; file and
        // form parts come back the same way in getRequests().
        o->setProperty ("body_b64", juce::Base64::toBase64 (a.body.getData(), a.body.getSize()));
        o->setProperty ("content_type", a.contentType);
        o->setProperty ("delay_ms", a.delayMs);
        o->setProperty ("partial_bytes", a.partialBytes);
        o->setProperty ("stall_ms", a.stallMs);

        // Normal is the starting value, so its case below only has to break.
        const char* mode = "normal";
        switch (a.mode)
        {
            case TestWebService::Answer::Mode::echo:       mode = "echo"; break;
            case TestWebService::Answer::Mode::stall:      mode = "stall"; break;
            case TestWebService::Answer::Mode::closeEarly: mode = "close_early"; break;
            case TestWebService::Answer::Mode::normal:     break;
        }
        o->setProperty ("mode", mode);

        auto* h = new juce::DynamicObject();
        for (int i = 0; i < a.headers.size(); ++i)
            h->setProperty (a.headers.getAllKeys()[i], a.headers.getAllValues()[i]);
        o->setProperty ("headers", juce::var (h));
        // DynamicObject is reference counted: the var takes hold of it here and the last var to
        // let go deletes it.
        return juce::var (o);
    }

    // Reads a JSON list of two-element lists as name and value pairs. Order and repeated names
    // survive, which a JSON object would not guarantee; anything but an array gives an empty
    // result.
    juce::Array<std::pair<juce::String, juce::String>> pairsOf (const juce::var& list)
    {
        juce::Array<std::pair<juce::String, juce::String>> result;
        if (auto* a = list.getArray())
            for (auto& kv : *a)
                result.add ({ kv[0].toString(), kv[1].toString() });
        return result;
    }
}

//==============================================================================
TestWebService::Answer TestWebService::Answer::json (const juce::String& text, int statusCode)
{
    Answer a;
    a.status = statusCode;
    // The UTF-8 byte count leaves out the terminating zero, so the body ends with the text's last
    // character.
    a.body = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return a;
}

TestWebService::Answer TestWebService::Answer::bytes (const juce::MemoryBlock& data, const juce::String& type)
{
    Answer a;
    a.body = data;
    a.contentType = type;
    return a;
}

TestWebService::Answer TestWebService::Answer::echo()
{
    Answer a;
    a.mode = Mode::echo;
    return a;
}

TestWebService::Answer TestWebService::Answer::withDelay (int ms) const
{
    // Works on a copy, so one answer can serve as the base of several. The mode stays as it was,
    // so a delay combines with an echo, a stall or an early close.
    auto a = *this;
    a.delayMs = ms;
    return a;
}

TestWebService::Answer TestWebService::Answer::withStall (int sentBytes, int ms) const
{
    auto a = *this;
    // Replaces whatever mode was set before: of withStall and withEarlyClose in one chain, the
    // last call decides the mode and the number of partial bytes.
    a.mode = Mode::stall;
    a.partialBytes = sentBytes;
    a.stallMs = ms;
    return a;
}

TestWebService::Answer TestWebService::Answer::withEarlyClose (int sentBytes) const
{
    auto a = *this;
    a.mode = Mode::closeEarly;
    a.partialBytes = sentBytes;
    return a;
}

//==============================================================================
juce::String TestWebService::Request::field (const juce::String& name) const
{
    for (auto& kv : fields)
        if (kv.first == name)
            return kv.second;
    return {};
}

bool TestWebService::Request::hasField (const juce::String& name) const
{
    for (auto& kv : fields)
        if (kv.first == name)
            return true;
    return false;
}

juce::StringArray TestWebService::Request::fieldNames() const
{
    juce::StringArray names;
    // A name sent twice is listed twice, in the order received.
    for (auto& kv : fields)
        names.add (kv.first);
    return names;
}

//==============================================================================
TestWebService::TestWebService()
    : portFile (".port"), errorLog (".log")
{
    auto script = scriptFile();
    if (! script.existsAsFile())
    {
        error = "service script missing: " + script.getFullPathName();
        return;
    }

    // A file left at this path would be taken for the new process's port, so it has to go before
    // the start.
    portFile.getFile().deleteFile();
    process = std::make_unique<juce::ChildProcess>();
    // Debian's interpreter when present: shims in front of it on the PATH start slowly.
    const juce::File debianPython ("/usr/bin/python3");
    juce::StringArray command { debianPython.existsAsFile() ? debianPython.getFullPathName() : juce::String ("python3"),
                                script.getFullPathName(),
                                "--port-file", portFile.getFile().getFullPathName(),
                                "--error-log", errorLog.getFile().getFullPathName() };
    // No stream flags: the child's output is not captured, so nobody has to drain a pipe. Its
    // errors arrive through the log file instead.
    if (! process->start (command, 0))
    {
        error = "cannot start python3";
        process.reset();
        return;
    }

    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (portFile.getFile().existsAsFile())
        {
            // A file that exists but is still empty reads as 0, and the loop looks again.
            auto p = portFile.getFile().loadFileAsString().trim().getIntValue();
            if (p > 0)
            {
                port = p;
                break;
            }
        }
        // A process that has ended will never write its port, so there is no point in waiting out
        // the ten seconds.
        if (! process->isRunning())
            break;
        juce::Thread::sleep (10);
    }

    if (port <= 0)
        error = "service did not start: " + errorLog.getFile().loadFileAsString();
}

TestWebService::~TestWebService()
{
    // Null when the script was missing or the interpreter could not be started.
    if (process == nullptr)
        return;

    if (port > 0)
        control ("POST", "shutdown");

    // The service gets five seconds to end by itself. One that never reported a port was sent no
    // shutdown request, so it is killed after the wait if it is still running.
    if (! process->waitForProcessToFinish (5000))
        process->kill();
}

juce::String TestWebService::getBaseAddress() const
{
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

juce::String TestWebService::normalisePath (const juce::String& path)
{
    // The query is cut off and a leading slash ensured: "songs/list?page=2" becomes "/songs/list",
    // and an empty path becomes "/".
    auto p = path.upToFirstOccurrenceOf ("?", false, false);
    return p.startsWithChar ('/') ? p : "/" + p;
}

juce::String TestWebService::control (const juce::String& method, const juce::String& command,
                                      const juce::String& body, int* status) const
{
    // Set before anything can fail, so each early return leaves 0, which the callers' comparison
    // with 200 treats as failure.
    if (status != nullptr)
        *status = 0;
    if (port <= 0)
        return {};

    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 3000))
        return {};

    juce::MemoryOutputStream request;
    // The length counts UTF-8 bytes, not characters: a body of one "é" announces 2. Closing the
    // connection matters too, because the loop below takes the end of the stream as the end of the
    // answer and never looks at the answer's own length.
    request << method << " /__control/" << command << " HTTP/1.1\r\n"
            << "Host: 127.0.0.1\r\n"
            << "Content-Type: application/json\r\n"
            << "Content-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n"
            << "Connection: close\r\n\r\n";
    request.write (body.toRawUTF8(), body.getNumBytesAsUTF8());

    if (socket.write (request.getData(), (int) request.getDataSize()) != (int) request.getDataSize())
        return {};

    juce::MemoryBlock answer;
    char buffer[8192];
    // The limit covers the whole answer, not each read. Waiting in slices of 100 ms lets the loop
    // notice it while the service is silent; whatever had arrived by then is still parsed.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        auto ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        auto n = socket.read (buffer, (int) sizeof (buffer), false);
        // Zero means the service closed the connection, the normal end of an answer; a negative
        // count is an error.
        if (n <= 0)
            break;
        answer.append (buffer, (size_t) n);
    }

    auto text = answer.toString();
    auto headerEnd = text.indexOf ("\r\n\r\n");
    if (headerEnd < 0)
        return {};
    // In "HTTP/1.1 200 OK" the text after the first space is "200 OK", whose leading number gives
    // 200.
    if (status != nullptr)
        *status = text.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    // Skips the four characters of the blank line that ends the headers.
    return text.substring (headerEnd + 4);
}

bool TestWebService::script (const juce::String& path, const Answer& answer)
{
    return script (path, juce::Array<Answer> { answer });
}

bool TestWebService::script (const juce::String& path, const juce::Array<Answer>& answers)
{
    juce::Array<juce::var> list;
    for (auto& a : answers)
        list.add (answerToVar (a));

    auto* o = new juce::DynamicObject();
    // Brought to the same form as the path filter in getRequests(), so one spelling works for
    // scripting and for looking up.
    o->setProperty ("path", normalisePath (path));
    o->setProperty ("answers", list);

    int status = 0;
    control ("POST", "script", juce::JSON::toString (juce::var (o), true), &status);
    return status == 200;
}

bool TestWebService::reset()
{
    int status = 0;
    control ("POST", "reset", {}, &status);
    return status == 200;
}

bool TestWebService::setAccounts (const juce::Array<Account>& accounts, const juce::StringPairArray& prices)
{
    juce::Array<juce::var> list;
    for (auto& a : accounts)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("email", a.email);
        o->setProperty ("user_name", a.userName);
        o->setProperty ("password", a.password);
        o->setProperty ("name", a.name);
        o->setProperty ("id", a.id);
        o->setProperty ("balance", a.balance);
        list.add (juce::var (o));
    }
    auto* p = new juce::DynamicObject();
    // Prices arrive as text and leave as JSON numbers: "2.50" is sent as 2.5, and text without a
    // number as 0.
    for (int i = 0; i < prices.size(); ++i)
        p->setProperty (prices.getAllKeys()[i], prices.getAllValues()[i].getDoubleValue());

    auto* o = new juce::DynamicObject();
    o->setProperty ("accounts", list);
    o->setProperty ("prices", juce::var (p));

    int status = 0;
    control ("POST", "accounts", juce::JSON::toString (juce::var (o), true), &status);
    return status == 200;
}

juce::var TestWebService::getAccounts() const
{
    // Without an answer the text is empty and the result is a void var.
    return juce::JSON::parse (control ("GET", "accounts"));
}

juce::Array<TestWebService::Request> TestWebService::getRequests (const juce::String& path) const
{
    juce::Array<Request> result;
    // An empty path means every request. It must not go through normalisePath(), which would turn
    // it into "/" and select only the root.
    auto wanted = path.isEmpty() ? juce::String() : normalisePath (path);
    auto parsed = juce::JSON::parse (control ("GET", "requests"));

    if (auto* list = parsed.getArray())
    {
        for (auto& r : *list)
        {
            Request q;
            q.seq = r["seq"];
            q.openBefore = r["open_before"];
            q.method = r["method"].toString();
            q.path = r["path"].toString();
            q.query = r["query"].toString();
            // Filtered before the fields and parts are read, so the bodies of unwanted requests
            // are never decoded.
            if (wanted.isNotEmpty() && q.path != wanted)
                continue;

            q.fields = pairsOf (r["fields"]);
            q.queryFields = pairsOf (r["query_fields"]);

            if (auto* parts = r["parts"].getArray())
            {
                for (auto& p : *parts)
                {
                    Part part;
                    part.name = p["name"].toString();
                    // Judged by the presence of a file name, not its text: a null or absent one
                    // marks a plain field, while an empty string still counts as a file.
                    part.isFile = ! p["filename"].isVoid();
                    part.fileName = p["filename"].toString();
                    part.contentType = p["content_type"].toString();
                    juce::MemoryOutputStream data (part.data, false);
                    juce::Base64::convertFromBase64 (data, p["data_b64"].toString());
                    // The stream may have grown the block beyond what it wrote; flushing trims it
                    // to the real size, which must happen before the part is copied into the list.
                    data.flush();
                    q.parts.add (part);
                }
            }

            if (auto* headers = r["headers"].getDynamicObject())
                for (auto& h : headers->getProperties())
                    q.headers.set (h.name.toString(), h.value.toString());

            result.add (q);
        }
    }
    return result;
}

int TestWebService::countRequests (const juce::String& path) const
{
    return getRequests (path).size();
}

bool TestWebService::waitForRequests (const juce::String& path, int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // Counted before the clock is checked, so even a timeout of 0 gets one look. More requests
        // than asked for also satisfy the wait.
        if (countRequests (path) >= count)
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        // Blocking the message thread would hold up code under test that needs the message loop to
        // send its request, so the loop is pumped there; any other thread just sleeps. Asking
        // without creating keeps this wait from bringing a message manager into being.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && mm->isThisTheMessageThread())
            mm->runDispatchLoopUntil (10);
        else
            juce::Thread::sleep (10);
    }
}

int TestWebService::getPeakOpenRequests() const
{
    // Without an answer the lookup gives a void var, which converts to 0.
    return (int) juce::JSON::parse (control ("GET", "open"))["peak"];
}

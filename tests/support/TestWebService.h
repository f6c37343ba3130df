#pragma once

#include <juce_core/juce_core.h>
#include <utility>

/** Runs the local stand-in web service (tests/support/web_service/test_web_service.py) on
    an ephemeral 127.0.0.1 port for as long as the object lives, and scripts and reads it
    over its control interface. The control traffic uses a plain socket, never the client
    under test. Free of test-framework code so the benchmarks can use it too. */
class TestWebService
{
public:
    /** Starts the service and waits (up to 10 s) until it listens. */
    TestWebService();
    /** Stops the service (and, failing that, ends its process). */
    ~TestWebService();

    bool isRunning() const noexcept { return port > 0; }
    /** Why the service did not start; empty while it runs. */
    juce::String getError() const { return error; }
    int getPort() const noexcept { return port; }
    /** "http://127.0.0.1:<port>/" */
    juce::String getBaseAddress() const;

    /** One scripted answer. */
    struct Answer
    {
        enum class Mode { normal, echo, stall, closeEarly };

        int status = 200;
        juce::MemoryBlock body;
        juce::String contentType { "application/json" };
        juce::StringPairArray headers;
        int delayMs = 0;
        Mode mode = Mode::normal;
        /** stall / closeEarly: bytes of the body sent before stalling or closing. */
        int partialBytes = 0;
        /** stall: how long to hold the connection open (ms). */
        int stallMs = 60000;

        static Answer json (const juce::String& text, int status = 200);
        static Answer bytes (const juce::MemoryBlock& data, const juce::String& contentType = "application/octet-stream");
        static Answer echo();
        Answer withDelay (int ms) const;
        Answer withStall (int sentBytes, int ms = 60000) const;
        Answer withEarlyClose (int sentBytes) const;
    };

    /** Every request of path (with or without its leading "/") gets this answer. */
    bool script (const juce::String& path, const Answer& answer);
    /** Requests of path get these answers in turn; the last one repeats. */
    bool script (const juce::String& path, const juce::Array<Answer>& answers);
    /** Forgets the scripts, the recorded requests and the accounts. */
    bool reset();

    /** One account of the stateful mode. */
    struct Account
    {
        juce::String email, userName, password, name;
        int id = 0;
        double balance = 0.0;
    };

    /** Turns on the stateful mode: sign-up, login, account information and purchases answer
        from these accounts (scripts still take precedence per path). prices: "preset:5",
        "pack:3" or "clip:7" to a price; items without one cost 1. */
    bool setAccounts (const juce::Array<Account>& accounts, const juce::StringPairArray& prices = {});
    /** The accounts as the service holds them now, as JSON objects (no passwords). */
    juce::var getAccounts() const;

    struct Part
    {
        juce::String name, fileName, contentType;
        bool isFile = false;
        juce::MemoryBlock data;
    };

    struct Request
    {
        int seq = 0;
        juce::String method, path, query;
        /** Form fields of the body in the order sent (urlencoded or multipart non-file parts). */
        juce::Array<std::pair<juce::String, juce::String>> fields;
        /** Fields of the query string in order. */
        juce::Array<std::pair<juce::String, juce::String>> queryFields;
        juce::Array<Part> parts;
        juce::StringPairArray headers;   // names in lower case
        /** Service requests being answered when this one arrived (itself not counted). */
        int openBefore = 0;

        juce::String field (const juce::String& name) const;
        bool hasField (const juce::String& name) const;
        juce::StringArray fieldNames() const;
    };

    /** Recorded requests, oldest first; only those of path when one is given. */
    juce::Array<Request> getRequests (const juce::String& path = {}) const;
    int countRequests (const juce::String& path = {}) const;

    /** Most service requests answered at once since the start or the last reset. */
    int getPeakOpenRequests() const;

    /** Waits until at least count requests of path were recorded (path empty: any path).
        Pumps the message loop when called on the message thread. */
    bool waitForRequests (const juce::String& path, int count, int timeoutMs = 5000) const;

    /** One control exchange: method, control command, JSON body; the answer body, or an
        empty text (and status 0) when the service cannot be reached. */
    juce::String control (const juce::String& method, const juce::String& command,
                          const juce::String& body = {}, int* status = nullptr) const;

    static juce::String normalisePath (const juce::String& path);

private:
    std::unique_ptr<juce::ChildProcess> process;
    juce::TemporaryFile portFile, errorLog;
    int port = 0;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (TestWebService)
};

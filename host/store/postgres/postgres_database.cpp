// The engine for a store on a PostgreSQL server.
//
// It uses libpq, the database's own interface: the C++ library over it can neither bound the wait for the answer
// of a silent server nor send several statements with parameters in one round trip. Every wait is a poll() with
// a deadline, on a connection that never blocks.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <iterator>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

#include "host/record/mask_passwords.h"
#include "host/store/database.h"
#include "host/store/postgres/values.h"

namespace host {

namespace {

using Cause = StoreProblem::Cause;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Finish {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Connection = std::unique_ptr<PGconn, Finish>;
using Result = std::unique_ptr<PGresult, Clear>;

// How much longer than its patience an operation that failed may take to end in order.
constexpr milliseconds kGrace{200};

// More than a value can hold on the server, and than the library can send.
constexpr std::size_t kMostBytes = 1'000'000'000;

// What rows look like, and when they are durable, does not depend on the server's own settings. The server undoes
// what a client began and left, so that nobody waits long for that one.
constexpr char kSettings[] =
    "SET client_encoding = 'UTF8'; SET search_path = zrlab; SET extra_float_digits = 1;"
    "SET standard_conforming_strings = on; SET synchronous_commit = on;"
    "SET idle_in_transaction_session_timeout = 10000;";

// The cause by the server's code; see the appendix on error codes in its manual.
Cause causeOf(std::string_view state) {
    static constexpr std::pair<std::string_view, Cause> kCauses[] = {
        {"0A", Cause::Unusable},     // not supported by this server
        {"22", Cause::Refused},      // data exception
        {"23", Cause::Refused},      // integrity constraint
        {"25006", Cause::ReadOnly},  // read-only transaction, of a standby, say
        {"3F", Cause::Unusable},     // no such schema
        {"40", Cause::Locked},       // deadlock
        {"42501", Cause::ReadOnly},  // insufficient privilege
        {"42", Cause::Unusable},     // an object is missing or another than expected
        {"53100", Cause::Full},      // disk full
        {"54", Cause::Refused},      // program limit exceeded
        {"55P03", Cause::Locked},    // lock not available in time
        {"57014", Cause::Silent},    // canceled: it took too long
        {"P0001", Cause::Refused},   // a trigger of the server's owner
        {"XX", Cause::Unusable},     // data corrupted
    };
    const auto* const known =
        std::find_if(std::begin(kCauses), std::end(kCauses),
                     [&](const auto& row) { return state.starts_with(row.first); });
    return known != std::end(kCauses) ? known->second : Cause::Away;
}

// The library's text, which may have several lines and end with a line's end, as one.
std::string oneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    text.erase(std::remove(text.begin(), text.end(), '\t'), text.end());
    return text;
}

// Waits for one of the events on the connection's socket. False when the time is over. Errors of the socket are
// the library's to find.
bool await(const PGconn* connection, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        pollfd socket{PQsocket(connection), events, 0};
        const int ready =
            poll(&socket, 1, static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return true;
        }
        if (left <= 0) {
            return false;
        }
    }
}

// A connection that is made, or failed, or null when neither happened in time.
Connection connectBy(const std::string& address, Clock::time_point deadline) {
    Connection connection(PQconnectStart(address.c_str()));
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(connection.get()) != CONNECTION_BAD && state != PGRES_POLLING_OK) {
        const short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        if (!await(connection.get(), events, deadline)) {
            return nullptr;
        }
        state = PQconnectPoll(connection.get());
    }
    return connection;
}

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(std::string address, Access access)
        : _address(std::move(address)), _name(maskPasswords(_address)), _access(access) {
        char* reason = nullptr;
        const std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(
            PQconninfoParse(_address.c_str(), &reason), PQconninfoFree);
        const std::unique_ptr<char, void (*)(void*)> owned(reason, PQfreemem);
        if (options == nullptr) {
            // The reason may quote a part of a password.
            throw std::runtime_error(
                _name == _address && reason != nullptr
                    ? oneLine(reason)
                    : "the address is not well formed; it is postgresql://USER:PASSWORD@HOST/"
                      "DATABASE");
        }
    }

    const std::string& name() const override { return _name; }

    void setPatience(milliseconds patience) override { _patience = patience; }

    bool connect() override {
        const auto deadline = _deadline();
        // Between two operations a server says nothing but good-bye.
        if (_connection != nullptr && await(_connection.get(), POLLIN, Clock::now())) {
            _close();
        }
        if (_connection != nullptr) {
            if (_serverPatience != _patience) {
                _execute(_timeSettings(), deadline);
            }
            return false;
        }
        _connection = _connected(deadline);
        PQsetnonblocking(_connection.get(), 1);
        PQsetNoticeProcessor(
            _connection.get(), [](void*, const char*) {}, nullptr);
        try {
            _execute(kSettings + _timeSettings(), deadline);
            if (_access == Access::Existing && !hasTable("schema_version")) {
                throw StoreProblem(Cause::Unusable, _name + ": it is not a store");
            }
        } catch (...) {
            _close();
            throw;
        }
        return true;
    }

    bool hasTable(std::string_view table) override {
        const Statement statement{
            "SELECT 1 FROM pg_tables WHERE schemaname = 'zrlab' AND tablename = $1",
            {std::string(table)}};
        return !run({&statement, 1}).front().empty();
    }

    void runScript(std::string_view text) override {
        static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
            {"{id}", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
            {"{bytes}", "BYTEA"},
            {"{clustered}", ""}};
        _execute(withWords(text, kWords), _deadline());
    }

    std::vector<Rows> run(std::span<const Statement> statements) override {
        const auto deadline = _deadline();
        PGconn* const connection = _open();
        _check(PQenterPipelineMode(connection));
        std::vector<std::string_view> fresh;
        std::vector<bool> isWanted;  // of every result to come: whether its rows are
        for (const Statement& statement : statements) {
            const auto [known, isNew] = _prepared.try_emplace(std::string(statement.sql));
            if (isNew) {
                known->second = std::to_string(++_preparedCount);
                fresh.push_back(known->first);
                _check(PQsendPrepare(connection, known->second.c_str(), known->first.c_str(), 0,
                                     nullptr));
                isWanted.push_back(false);
            }
            _sendPrepared(known->second, statement.parameters);
            isWanted.push_back(true);
        }
        _check(PQpipelineSync(connection));
        std::vector<Rows> all;
        all.reserve(statements.size());
        std::optional<StoreProblem> problem;
        for (const bool wanted : isWanted) {
            while (const Result result = _nextResult(deadline)) {
                _note(result.get(), problem);
                if (wanted && !problem.has_value()) {
                    all.push_back(rowsOf(result.get()));
                }
            }
        }
        _nextResult(deadline);  // of the sync
        _check(PQexitPipelineMode(connection));
        if (problem.has_value()) {
            // Some of them may not be prepared. Another name does no harm.
            for (const std::string_view sql : fresh) {
                _prepared.erase(_prepared.find(sql));
            }
            throw StoreProblem(*problem);
        }
        return all;
    }

    // What a statement of a run finds after it waited must be what the other transaction committed.
    void begin() override { _execute("BEGIN ISOLATION LEVEL READ COMMITTED", _deadline()); }
    // When the answer is lost, nobody knows whether the run is in the store: its uuid tells when it comes again.
    void commit() override { _execute("COMMIT", _deadline()); }
    void rollback() noexcept override {
        if (_connection == nullptr || PQtransactionStatus(_connection.get()) == PQTRANS_IDLE) {
            return;
        }
        try {
            _execute("ROLLBACK", Clock::now() + std::min(_patience, kGrace));
        } catch (...) {
            _close();  // the server undoes it then
        }
    }

    void lockSchema() override {
        // The number is the program's own choice: "zrlab" in ASCII.
        const Statement statements[] = {{"SELECT pg_advisory_xact_lock(x'7a726c6162'::bigint)"},
                                        {"SELECT 1 FROM pg_namespace WHERE nspname = 'zrlab'"}};
        if (run(statements).back().empty()) {
            runScript("CREATE SCHEMA zrlab");
        }
    }

  private:
    Clock::time_point _deadline() const { return Clock::now() + _patience; }

    PGconn* _open() const {
        if (_connection == nullptr) {
            throw StoreProblem(Cause::Away, _name + ": the connection is closed");
        }
        return _connection.get();
    }

    // Connecting looks up names and may ask other services, which takes longer than anybody waits when one of
    // them is away. So it is done on a thread of its own, which is left alone when it does not end in time.
    Connection _connected(Clock::time_point deadline) const {
        std::packaged_task<Connection()> task(
            [address = _address, deadline] { return connectBy(address, deadline); });
        std::future<Connection> future = task.get_future();
        std::thread thread(std::move(task));
        Connection connection;
        if (future.wait_until(deadline + kGrace) == std::future_status::ready) {
            thread.join();
            connection = future.get();
        } else {
            thread.detach();
        }
        if (connection == nullptr) {
            throw StoreProblem(Cause::Silent, _name + ": the server does not answer");
        }
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            throw StoreProblem(Cause::Away,
                               _name + ": " + oneLine(PQerrorMessage(connection.get())));
        }
        return connection;
    }

    void _close() noexcept {
        _prepared.clear();
        _connection.reset();
    }

    // The connection is of no use any more.
    [[noreturn]] void _lose() {
        const std::string text = oneLine(PQerrorMessage(_connection.get()));
        _close();
        throw StoreProblem(Cause::Away,
                           _name + ": " + (text.empty() ? "the connection broke" : text));
    }

    void _check(int isDone) {
        if (isDone == 0) {
            _lose();
        }
    }

    // What makes the server give up what this side has given up, from the next connect() on; a little earlier when
    // it waits for a lock, so that it can say so.
    std::string _timeSettings() {
        _serverPatience = _patience;
        const auto most = std::clamp<std::int64_t>(_patience.count(), 2, 1'000'000'000);
        std::string text = "SET lock_timeout = ";
        text += std::to_string(most - most / 10 - 1);
        text += "; SET statement_timeout = ";
        text += std::to_string(most);
        text += ';';
        return text;
    }

    // Runs statements without parameters whose rows nobody wants.
    void _execute(const std::string& text, Clock::time_point deadline) {
        _check(PQsendQuery(_open(), text.c_str()));
        std::optional<StoreProblem> problem;
        while (const Result result = _nextResult(deadline)) {
            _note(result.get(), problem);
        }
        if (problem.has_value()) {
            throw StoreProblem(*problem);
        }
    }

    // The next result; null behind the last of a statement. Sends meanwhile what waits for being sent.
    Result _nextResult(Clock::time_point deadline) {
        PGconn* const connection = _connection.get();
        for (;;) {
            const int unsent = PQflush(connection);
            if (unsent < 0) {
                _lose();
            }
            if (PQisBusy(connection) == 0) {
                return Result(PQgetResult(connection));
            }
            if (!await(connection, static_cast<short>(unsent > 0 ? POLLIN | POLLOUT : POLLIN),
                       deadline)) {
                _close();
                throw StoreProblem(Cause::Silent, _name + ": the server does not answer");
            }
            _check(PQconsumeInput(connection));
        }
    }

    // Keeps the first problem that a result reports.
    void _note(const PGresult* result, std::optional<StoreProblem>& problem) {
        if (PQresultStatus(result) != PGRES_FATAL_ERROR || problem.has_value()) {
            return;
        }
        // Without a code it is the library that reports a broken connection.
        const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const char* text = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        problem.emplace(
            state != nullptr ? causeOf(state) : Cause::Away,
            _name + ": " + oneLine(text != nullptr ? text : PQresultErrorMessage(result)));
        if (PQstatus(_connection.get()) != CONNECTION_OK) {
            _close();
            throw StoreProblem(*problem);
        }
    }

    void _sendPrepared(const std::string& name, const Row& parameters) {
        _texts.clear();
        for (const Cell& cell : parameters) {
            _texts.emplace_back(cell);
        }
        _values.clear();
        _sizes.clear();
        _formats.clear();
        for (const ParameterText& text : _texts) {
            if (text.size() > kMostBytes) {
                throw StoreProblem(Cause::Refused, _name + ": a value is larger than 1 GB");
            }
            _values.push_back(text.data());
            _sizes.push_back(static_cast<int>(text.size()));
            _formats.push_back(text.isBinary() ? 1 : 0);
        }
        _check(PQsendQueryPrepared(_connection.get(), name.c_str(),
                                   static_cast<int>(parameters.size()), _values.data(),
                                   _sizes.data(), _formats.data(), 0));
    }

    const std::string _address;
    const std::string _name;
    const Access _access;
    milliseconds _patience{2000};
    milliseconds _serverPatience{0};  // what the server was told
    Connection _connection;
    std::map<std::string, std::string, std::less<>> _prepared;  // names on the server, by the text
    std::uint64_t _preparedCount = 0;
    // Kept from statement to statement for their memory.
    std::vector<ParameterText> _texts;
    std::vector<const char*> _values;
    std::vector<int> _sizes;
    std::vector<int> _formats;
};

std::unique_ptr<Database> open(const std::string& address, Access access) {
    return std::make_unique<PostgresDatabase>(address, access);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const Engine kZrStoreEngine{kEngineVersion, open};

}  // namespace host

// The job commands through the dispatcher on SQLite files: a backup and a restore answer their job
// id at once and report on "db-job-<id>" until one final event, the job then leaves the table; a
// restore refuses a read-only connection and an unreadable file before any job exists; a cancel
// of an unknown job is no error; a CSV import goes in batches as one job, its file and mapping
// checked before the job exists.
#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "db/catalog/queries.hpp"
#include "db/design_load/mssql_design.hpp"
#include "db/sql_quote.hpp"
#include "db/store/store.hpp"
#include "fixture.hpp"
#include "ipc/dispatcher.hpp"
#include "peers/tds_script_server.hpp"
#include "support/temp_home.hpp"

namespace db_registry_test {
namespace {

// A named pipe whose writer comes only when the test says: a file that a reader waits on. The
// writer opens once a reader is there, writes `text`, and holds its end until released, so that
// the reader sees no end of the file before then (each wait at most kGiveUp).
class SlowFile {
  public:
    // The pipe must exist before its path goes into a command, and mkfifo fails on a name already
    // taken, so every SlowFile needs a path of its own.
    explicit SlowFile(std::filesystem::path path) : path_(std::move(path)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    }
    // The writer thread holds a pointer to this object, so the object has to stay at one address
    // until the destructor has joined the thread.
    SlowFile(const SlowFile&) = delete;
    SlowFile& operator=(const SlowFile&) = delete;
    ~SlowFile() {
        // Releasing comes before the join: the writer holds its end until released_ is set, so
        // joining first could wait for the rest of kGiveUp. When write() was never called the
        // thread is not joinable and there is nothing to wait for.
        release();
        if (writer_.joinable()) writer_.join();
    }
    std::string path() const { return path_.string(); }

    // May be called once per object: assigning a new thread over one that is still joinable ends
    // the program. It returns at once, and the text moves into the thread, so the caller's string
    // need not live on.
    void write(std::string text) {
        writer_ = std::thread([this, text = std::move(text)] {
            // One deadline serves both waits, so time spent waiting for a reader is taken from the
            // time the end is then held open.
            const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
            int fd = -1;
            while (fd < 0 && std::chrono::steady_clock::now() < give_up) {
                // A blocking open would sit in the kernel until a reader came and the deadline
                // would not be looked at; the non-blocking one returns at once and is tried again
                // every 10 ms.
                fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader is there
                if (fd < 0) std::this_thread::sleep_for(10ms);
            }
            // No reader came in time. opened_ stays false, so holding() answers false.
            if (fd < 0) return;
            // Open before a byte is written: a reader that has the text sees it set.
            opened_ = true;
            // The descriptor goes back to blocking mode for the writes. Otherwise a full pipe
            // would make write return -1, the loop below would take that for a failure, and the
            // reader would get a shortened text.
            const int flags = ::fcntl(fd, F_GETFL);
            (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // A write may take fewer bytes than offered, so the loop goes on from the first byte
            // not yet taken.
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            // The reader sees the end of the file when this descriptor closes, so the wait here is
            // what keeps the file unfinished. The deadline ends it even if no one calls release().
            while (!released_ && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(10ms);
            ::close(fd);
            closed_ = true;
        });
    }
    void release() { released_ = true; }
    // True while the writer's end is open (the reader has seen no end of the file).
    bool holding() const { return opened_ && !closed_; }

  private:
    std::filesystem::path path_;
    std::thread writer_;
    // The flags are atomic because two threads use them: the writer sets opened_ and closed_, and
    // the test's thread sets released_ and reads the other two.
    std::atomic<bool> opened_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> closed_{false};
};

// The cases see a job from two sides, the events it sent to the shell and its entry in the table
// of running jobs. The two do not change in one step, so a case that needs the entry gone waits
// for that as well as for the final event.
class JobCommands : public DbRegistryTest {
  protected:
    // SQLite takes a file of zero bytes for a new, empty database, so creating the file is all the
    // preparation a connection needs.
    std::string empty_database(const std::string& name) {
        const std::filesystem::path path = home.data_dir() / name;
        std::ofstream(path).flush();
        return path.string();
    }
    // The payloads of the job's events once its final one arrived.
    std::vector<std::string> job_events(const std::string& job) {
        const std::string name = "db-job-" + job;
        std::vector<std::string> out;
        // The list is rebuilt from all of the shell's events on every try, so no payload is
        // collected twice. Events of other jobs are left out by their name.
        EXPECT_TRUE(eventually([&] {
            out.clear();
            for (const auto& event : shell->events())
                if (event.name == name) out.push_back(event.payload);
            // Any last payload that is not progress counts as the end, so "done" and "failed" both
            // stop the wait, also for a job that never reported progress.
            return !out.empty() && out.back().find(R"("kind":"progress")") == std::string::npos;
        }));
        return out;
    }
    std::size_t running_jobs() {
        // The count is read in a coroutine on the runtime under the lock of the database slot,
        // while the test's thread blocks for the result.
        return shell->runtime().block_on([](state::AppState& s) -> boost::asio::awaitable<std::size_t> {
            auto locked = co_await s.slot<db::DatabaseSlot>().state.lock();
            co_return locked->open.jobs.size();
        }(*state));
    }
};

TEST_F(JobCommands, BackupThenRestoreReportProgressThenOneEnd) {
    const std::string source = empty_database("source.db");
    connect("s", sqlite_record("s", source));
    execute("s", "main", "tab", "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT)");
    // The three values are the ones a script can easily spoil: a plain text, a text with a quote
    // that has to be doubled, and a NULL that must not turn into a text.
    execute("s", "main", "tab", "INSERT INTO t (b) VALUES ('x'), ('y''s'), (NULL)");
    const std::string file = (home.data_dir() / "s.sql").string();
    const json::value job = ok("db_backup", R"({"id":"s","database":"main","schema":"ignored","options":{)"
                                            R"("tables":null,"structure":true,"data":true,"views":true,)"
                                            R"("routines":true},"path":)" +
                                                quoted(file) + "}");
    ASSERT_TRUE(job.is_string());
    EXPECT_EQ(job.as_string().size(), 36U);
    const std::vector<std::string> backup = job_events(std::string(job.as_string()));
    // Two events at least means that some progress came before the final one.
    ASSERT_GE(backup.size(), 2U);
    EXPECT_EQ(backup.back(), R"({"kind":"done","tables":1,"rows":3,"statements":1,"failed":[]})");
    // The entry may outlast the final event for a moment, so its removal is waited for and not
    // checked once.
    EXPECT_TRUE(eventually([&] { return running_jobs() == 0; }));

    // The restore goes into a second, empty file, so the table and rows read back below can only
    // come from the script.
    const std::string target = empty_database("target.db");
    connect("t", sqlite_record("t", target));
    const json::value restore =
        ok("db_restore", R"({"id":"t","database":"main","keepGoing":false,"path":)" + quoted(file) + "}");
    const std::vector<std::string> restored = job_events(std::string(restore.as_string()));
    EXPECT_EQ(restored.back(), R"({"kind":"done","tables":0,"rows":3,"statements":4,"failed":[]})");
    const json::value copied = execute("t", "main", "tab", "SELECT a, b FROM t ORDER BY a");
    // The keys 1 to 3 are kept, the doubled quote is a single one again, and the NULL is still
    // null. The integers arrive as texts.
    EXPECT_EQ(json::serialize(copied.at("results").at(0).at("rows")),
              R"([["1","x"],["2","y's"],["3",null]])");
}

// One text column per name on the TDS peer, every value a text or NULL.
testpeers::TdsReply tds_text_rows(const std::vector<std::string>& names,
                                  const std::vector<std::vector<std::optional<std::string>>>& rows) {
    namespace tds = testpeers::tds;
    // The reply is put together in the order of the protocol: the columns first, then each row
    // with one cell per column, then the end with the row count.
    testpeers::TdsReply reply;
    std::vector<testpeers::TdsColumn> columns;
    for (const auto& name : names) columns.push_back({name, tds::nvarchar_type(4000)});
    reply.columns(columns);
    for (const auto& values : rows) {
        std::vector<testpeers::TdsBytes> cells;
        // A missing value becomes a real NULL and not an empty text. These nvarchar columns take
        // null_ushort, while the integer column in the design reply further down takes
        // null_bytelen.
        for (const auto& v : values) cells.push_back(v ? tds::nvarchar(*v) : tds::null_ushort());
        reply.row(cells);
    }
    reply.done(rows.size());
    return reply;
}

// The peer has a reply registered under the text of each query. The longer texts come from the
// program's own builders (objects, MssqlDesignReader, order_by_clause) and not from copies, so a
// change to one of those queries reaches this case by itself.
TEST_F(JobCommands, ASqlServerBackupIsWrittenThroughTheTdsClient) {
    namespace tds = testpeers::tds;
    const auto server = testpeers::TdsScriptServer::start();
    testpeers::TdsScriptServer& peer = *server;
    peer.on("SELECT @@VERSION AS v, DB_NAME() AS db, SUSER_SNAME() AS u",
            tds_text_rows({"v", "db", "u"}, {{"Microsoft SQL Server 2022", "master", "quorv"}}));
    peer.on("SELECT name FROM sys.databases WHERE state = 0 AND HAS_DBACCESS(name) = 1 ORDER BY name",
            tds_text_rows({"name"}, {{"master"}}));
    // The kind is "U " with a space because SQL Server keeps an object's type in two characters,
    // padded on the right.
    peer.on(db::catalog_sql::objects(db::Engine::mssql, "sales").at(0),
            tds_text_rows({"name", "kind", "rows", "comment"}, {{"kept", "U ", "1", std::nullopt}}));
    std::vector<std::string> queries;
    db::MssqlDesignReader reader("sales", "kept");
    // The reader gives out its next query after it has read the rows of the last one. Feeding it
    // empty results makes it name all its queries without a server.
    while (auto query = reader.next()) {
        queries.push_back(query->sql);
        reader.read({});
    }
    // The replies below are registered by position, 0 to 5. With another number of queries they
    // would be tied to the wrong text or reach past the end, so the case stops here.
    ASSERT_EQ(queries.size(), 6U);
    testpeers::TdsReply columns;
    columns.columns({{"name", tds::nvarchar_type(128)},
                     {"type", tds::nvarchar_type(128)},
                     {"len", tds::intn_type(2)},
                     {"prec", tds::intn_type(1)},
                     {"scale", tds::intn_type(1)},
                     {"nullable", tds::intn_type(1)},
                     {"ident", tds::intn_type(1)},
                     {"coll", tds::nvarchar_type(128)},
                     {"df_name", tds::nvarchar_type(128)},
                     {"df", tds::nvarchar_type(4000)},
                     {"gen", tds::nvarchar_type(4000)},
                     {"persisted", tds::intn_type(1)},
                     {"comment", tds::nvarchar_type(4000)},
                     {"db_coll", tds::nvarchar_type(128)}});
    // One nullable int column: 4 bytes long, precision 10, scale 0, no identity, no default and no
    // computed expression. intn takes the value and then its width in bytes, which has to match
    // the column declared above, so intn(4, 2) is the value 4 in two bytes. The backup turns this
    // row into "[n] int NULL".
    columns
        .row({tds::nvarchar("n"), tds::nvarchar("int"), tds::intn(4, 2), tds::intn(10, 1), tds::intn(0, 1),
              tds::intn(1, 1), tds::intn(0, 1), tds::null_ushort(), tds::null_ushort(), tds::null_ushort(),
              tds::null_ushort(), tds::null_bytelen(), tds::null_ushort(),
              tds::nvarchar("Latin1_General_CI_AS")})
        .done(1);
    peer.on(queries[0], columns);
    // The other design queries answer their columns with no rows, so the script's CREATE TABLE
    // holds the column and nothing else.
    peer.on(queries[1],
            tds_text_rows({"name", "pk", "uniq", "ucon", "method", "pred", "col", "descending"}, {}));
    peer.on(queries[2],
            tds_text_rows({"name", "col", "ref_col", "ref_schema", "ref_table", "upd", "del"}, {}));
    peer.on(queries[3], tds_text_rows({"name", "def"}, {}));
    peer.on(queries[4], tds_text_rows({"name", "def"}, {}));
    peer.on(queries[5], tds_text_rows({"c"}, {}));
    testpeers::TdsReply page;
    page.columns({{"n", tds::intn_type(4)}}).row({tds::intn(42, 4)}).done(1);
    // The row is served for this exact text alone: the backup has to read the table with the same
    // select, the same 1000 and the same start at 0.
    peer.on(db::order_by_clause(db::Engine::mssql, "SELECT [n] FROM [sales].[kept]", std::nullopt, 1000, 0),
            page);

    // The record is written out here because mssql_record takes no port, and this case's own peer
    // listens on a port known only at run time.
    connect("m", R"({"id":"m","name":"TDS","engine":"mssql","host":"127.0.0.1","port":)" +
                     std::to_string(peer.port()) +
                     R"(,"username":"quorv","password":"secret","tls":"disable"})");
    const std::string file = (home.data_dir() / "m.sql").string();
    const json::value job = ok("db_backup", R"({"id":"m","database":"master","schema":"sales","options":{)"
                                            R"("tables":null,"structure":true,"data":true,"views":false,)"
                                            R"("routines":false},"path":)" +
                                                quoted(file) + "}");
    const std::vector<std::string> events = job_events(std::string(job.as_string()));
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events.back(), R"({"kind":"done","tables":1,"rows":1,"statements":1,"failed":[]})");
    // The file is read after the final event; before it the backup may still be writing.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("CREATE TABLE [sales].[kept] (\n  [n] int NULL\n)\nGO\n"), std::string::npos)
        << text.str();
    // The 42 that crossed the wire as a four-byte integer is written as the text literal N'42',
    // and GO closes the batch.
    EXPECT_NE(text.str().find("INSERT INTO [sales].[kept] ([n]) VALUES\n  (N'42')\nGO\n"), std::string::npos)
        << text.str();
    // The peer is a local of this case and is gone before TearDown runs, so the connection is
    // closed while the peer can still answer.
    ok("db_disconnect", R"({"id":"m"})");
}

TEST_F(JobCommands, AJobSendsNothingBeforeTheAnswerThatNamesIt) {
    const std::string path = empty_database("order.db");
    connect("o", sqlite_record("o", path));
    const std::filesystem::path script = home.data_dir() / "order.sql";
    std::ofstream(script) << "CREATE TABLE t (a INTEGER);\nINSERT INTO t VALUES (1);\n";
    // The answer is held back a while on its way to the page; an event of the job sent meanwhile
    // would reach the page before the id it is named by.
    auto early = std::make_shared<std::promise<std::pair<std::string, bool>>>();
    // The call is put together by hand because the case needs its own responder, the point at
    // which the answer can be held back.
    dispatch::FrontendCall call;
    const std::string args =
        R"({"id":"o","database":"main","keepGoing":false,"path":)" + quoted(script.string()) + "}";
    call.name = "db_restore";
    // The arguments go in twice, parsed and as raw text. Both come from one string, so they cannot
    // differ.
    call.body = json::parse(args).as_object();
    call.args_json = dispatch::SecretText(args);
    call.shell = shell->context();
    call.responder =
        dispatch::CallResponder([early, context = shell->context()](bool resolved, std::string reply) {
            // The responder looks for an event of the job it was just told about. None is
            // expected, so a passing run spends the whole 3 s here. A refusal leaves the id empty,
            // which the case reports afterwards.
            const std::string job = resolved ? std::string(json::parse(reply).as_string()) : std::string();
            early->set_value({job, context->wait_for_event("db-job-" + job, 3s)});
        });
    // The future is taken before the call is moved away. The responder has its own share of the
    // promise, so the promise outlives a case that ends early on a failed assertion.
    auto answer = early->get_future();
    ASSERT_TRUE(ipc::invoke_dispatch(std::move(call)));
    ASSERT_EQ(answer.wait_for(kGiveUp), std::future_status::ready);
    const auto [job, sent_before] = answer.get();
    ASSERT_FALSE(job.empty());
    EXPECT_FALSE(sent_before);
    // Once the answer is through, the job has to run to its normal end: being held back must not
    // lose its events.
    EXPECT_EQ(job_events(job).back(), R"({"kind":"done","tables":0,"rows":1,"statements":2,"failed":[]})");
}

TEST_F(JobCommands, FilesAreReadOffTheRuntimeAndAPreviewStopsAtItsRecords) {
    const std::string path = empty_database("slow.db");
    connect("f", sqlite_record("f", path));
    execute("f", "main", "tab", "CREATE TABLE people (id INTEGER, name TEXT)");

    // A preview answers once it has its 20 records, while the file has not ended.
    {
        SlowFile csv(home.data_dir() / "preview.csv");
        std::string lines;
        // Thirty lines are ten more than the preview needs, and the writer then keeps its end
        // open. A preview that read to the end of the file would get no answer while the pipe is
        // held.
        for (int i = 1; i <= 30; ++i) lines += std::to_string(i) + ",name " + std::to_string(i) + "\n";
        csv.write(lines);
        auto preview =
            shell->invoke("db_csv_preview", R"({"path":)" + quoted(csv.path()) + R"(,"delimiter":","})");
        ASSERT_EQ(preview.answer.wait_for(kGiveUp), std::future_status::ready);
        // Nothing has released the pipe yet, so this shows that the answer came from an unfinished
        // file.
        EXPECT_TRUE(csv.holding());
        const test::Answer answered = preview.answer.get();
        ASSERT_TRUE(answered.resolved) << answered.json;
        const json::value rows = json::parse(answered.json);
        ASSERT_EQ(rows.as_array().size(), 20U);
        EXPECT_EQ(json::serialize(rows.as_array().back()), R"(["20","name 20"])");
    }

    // A restore and an import whose files are slow to come wait off the runtime's two workers:
    // another command is answered meanwhile.
    connect("g", sqlite_record("g", empty_database("slow-restore.db")));
    // Neither pipe has a writer until write() is called below, so a reader that opens one has to
    // wait.
    SlowFile script(home.data_dir() / "slow.sql");
    SlowFile rows(home.data_dir() / "slow.csv");
    auto restore = shell->invoke("db_restore", R"({"id":"g","database":"main","keepGoing":false,"path":)" +
                                                   quoted(script.path()) + "}");
    auto import =
        shell->invoke("db_import_csv", R"({"id":"f","database":"main","schema":null,"table":"people",)"
                                       R"("spec":{"path":)" +
                                           quoted(rows.path()) +
                                           R"(,"delimiter":",","header":false,"emptyAsNull":true,)"
                                           R"("mapping":["id","name"]}})");
    // Two commands are now waiting for files, as many as the runtime has workers. Had they waited
    // on the workers, none would be left for this one.
    auto other = shell->invoke("db_cancel_job", R"({"job":"none"})");
    // An EXPECT and not an ASSERT: the two files still have to be written so that the waiting
    // commands can finish.
    EXPECT_EQ(other.answer.wait_for(kGiveUp), std::future_status::ready);
    script.write("CREATE TABLE t (a INTEGER);\n");
    rows.write("2,b\n3,c\n");
    // Releasing straight after write() loses nothing, because the writer looks at released_ only
    // after its whole text is out.
    script.release();
    rows.release();
    ASSERT_EQ(restore.answer.wait_for(kGiveUp), std::future_status::ready);
    ASSERT_EQ(import.answer.wait_for(kGiveUp), std::future_status::ready);
    const test::Answer restored = restore.answer.get();
    const test::Answer imported = import.answer.get();
    ASSERT_TRUE(restored.resolved) << restored.json;
    ASSERT_TRUE(imported.resolved) << imported.json;
    EXPECT_EQ(job_events(std::string(json::parse(restored.json).as_string())).back(),
              R"({"kind":"done","tables":0,"rows":0,"statements":1,"failed":[]})");
    EXPECT_EQ(job_events(std::string(json::parse(imported.json).as_string())).back(),
              R"({"kind":"done","tables":1,"rows":2,"statements":1,"failed":[]})");
}

TEST_F(JobCommands, ACsvImportGoesInAsOneJobAndItsFileIsCheckedBeforeAnyJob) {
    const std::string path = empty_database("import.db");
    connect("i", sqlite_record("i", path));
    execute("i", "main", "tab", "CREATE TABLE people (id INTEGER, name TEXT, note TEXT)");
    const std::filesystem::path csv = home.data_dir() / "people.csv";
    std::ofstream(csv) << "id;skip;name\n";
    {
        std::ofstream out(csv, std::ios::app);
        // 401 rows give two batches of 200 and a last one with a single row, which checks the
        // remainder too.
        for (int i = 1; i <= 401; ++i) out << i << ";x;name " << i << "\n";
    }
    const auto args = [&](const std::string& file, const std::string& mapping) {
        return R"({"id":"i","database":"main","schema":null,"table":"people","spec":{"path":)" +
               quoted(file) + R"(,"delimiter":";","header":true,"emptyAsNull":true,"mapping":)" + mapping +
               "}}";
    };
    // The mapping goes by position: the first field goes to id, null drops the second, the third
    // goes to name. The column note is in no mapping.
    const json::value job = ok("db_import_csv", args(csv.string(), R"(["id",null,"name"])"));
    const std::vector<std::string> events = job_events(std::string(job.as_string()));
    // The header line is not counted, so the total is 401. Progress comes after 200, 400 and 401
    // rows, and the final event counts the three batches as 3 statements.
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"({"kind":"progress","step":"Importing","done":200,"total":401,"rows":200})",
                          R"({"kind":"progress","step":"Importing","done":400,"total":401,"rows":400})",
                          R"({"kind":"progress","step":"Importing","done":401,"total":401,"rows":401})",
                          R"({"kind":"done","tables":1,"rows":401,"statements":3,"failed":[]})"}));
    const json::value counted =
        execute("i", "main", "tab", "SELECT count(*), max(name), count(note) FROM people");
    // max(name) compares texts, so "name 99" is above "name 401" because 9 sorts after 4. The 0
    // shows that note was left NULL in every row.
    EXPECT_EQ(json::serialize(counted.at("results").at(0).at("rows")), R"([["401","name 99","0"]])");
    EXPECT_TRUE(eventually([&] { return running_jobs() == 0; }));

    // The file and the mapping are checked before any job exists.
    const std::string missing = (home.data_dir() / "none.csv").string();
    EXPECT_EQ(rejected("db_import_csv", args(missing, R"(["id"])")),
              "Could not read " + missing + ": No such file or directory");
    // The file can be read here, so the refusal comes from the mapping, which drops every field.
    EXPECT_EQ(rejected("db_import_csv", args(csv.string(), "[null,null]")), "Map at least one column");
    connect("ro", sqlite_record("ro", path, R"(,"readOnly":true)"));
    // The path "x" is not looked at: the answer names the read-only connection and not the file,
    // so that check comes first.
    EXPECT_EQ(rejected("db_import_csv", R"({"id":"ro","database":"main","schema":null,"table":"people",)"
                                        R"("spec":{"path":"x","delimiter":";","header":true,)"
                                        R"("emptyAsNull":true,"mapping":["id"]}})"),
              "This connection is read-only");
    // Checked once, without waiting: the imported job was seen to leave the table above, and the
    // refusals must not have added one.
    EXPECT_EQ(running_jobs(), 0U);
}

TEST_F(JobCommands, RefusalsComeBeforeAnyJobAndACancelOfNothingIsNoError) {
    const std::string path = empty_database("ro.db");
    connect("r", sqlite_record("r", path, R"(,"readOnly":true)"));
    const std::string file = (home.data_dir() / "x.sql").string();
    // The script does not exist either, yet the refusal is about the connection. The same path on
    // the writable "w" below gives the file's error, which shows the order of the two checks.
    EXPECT_EQ(rejected("db_restore",
                       R"({"id":"r","database":"main","keepGoing":false,"path":)" + quoted(file) + "}"),
              "This connection is read-only");
    connect("w", sqlite_record("w", empty_database("rw.db")));
    EXPECT_EQ(rejected("db_restore",
                       R"({"id":"w","database":"main","keepGoing":false,"path":)" + quoted(file) + "}"),
              "Could not read " + file + ": No such file or directory");
    EXPECT_EQ(rejected("db_restore", R"({"id":"none","database":"main","keepGoing":false,"path":"x"})"),
              "Not connected");
    // A missing option is the argument reader's refusal.
    EXPECT_FALSE(rejected("db_backup",
                          R"({"id":"w","database":"main","options":{"tables":null,"structure":true,)"
                          R"("data":true,"views":true},"path":"x"})")
                     .empty());
    EXPECT_TRUE(ok("db_cancel_job", R"({"job":"never-issued"})").is_null());
    EXPECT_EQ(running_jobs(), 0U);
    // A backup into a folder that does not exist is a failed job, not a refused call.
    const std::string nowhere = (home.data_dir() / "missing" / "b.sql").string();
    // The target is opened inside the job, so the call still answers an id and the error travels
    // as the job's event.
    const json::value job = ok("db_backup", R"({"id":"w","database":"main","options":{"tables":null,)"
                                            R"("structure":true,"data":true,"views":false,"routines":false},)"
                                            R"("path":)" +
                                                quoted(nowhere) + "}");
    // The whole list is compared: the failure is the only event, with no progress before it.
    EXPECT_EQ(job_events(std::string(job.as_string())),
              (std::vector<std::string>{R"({"kind":"failed","message":"Could not write )" + nowhere +
                                        R"(: No such file or directory"})"}));
    // This comes last because the switch closes the open databases. With it off, even the cancel
    // that was no error above is refused.
    switch_databases(false);
    EXPECT_EQ(rejected("db_cancel_job", R"({"job":"x"})"), kSwitchOff);
}

}  // namespace
}  // namespace db_registry_test

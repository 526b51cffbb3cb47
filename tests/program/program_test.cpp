#include "tests/program/program.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "tests/support/postgres_cluster.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::zrlab;
using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

const std::vector<std::string> kFaultRun = {
    "run", "VantorFaultDiagnostic", "--set", "frameCount=5", "--set", "timeout=60", "--speed",
    "max"};

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// An empty folder that no other test uses.
fs::path newFolder() {
    std::string name = (fs::path(testing::TempDir()) / "zrlab-XXXXXX").string();
    return mkdtemp(name.data());
}

const std::string kBoardModule = std::string(ZR_TEST_MODULES) + "/board.so";

// A run with the device module of the tests.
std::vector<std::string> board(const std::vector<std::string>& more) {
    return with({"run", "VantorMeterixDiagnostic", "--device-module", kBoardModule}, more);
}

TEST(Program, RunsEveryDiagnosticAndExperiment) {
    const test::Outcome counters = zrlab({"run", "VantorMeterixDiagnostic"});
    EXPECT_EQ(counters.status, 0) << counters.errors;
    EXPECT_THAT(counters.output, StartsWith("PASS  VantorMeterixDiagnostic  all 60 limits met"));
    EXPECT_THAT(counters.errors, IsEmpty());

    const test::Outcome fault = zrlab(kFaultRun);
    EXPECT_EQ(fault.status, 0) << fault.errors;
    EXPECT_THAT(fault.output, StartsWith("PASS  VantorFaultDiagnostic  all 64 limits met"));

    const test::Outcome images = zrlab({"run", "KirraImageExperiment", "--set", "images=3", "--set",
                                        "timeout=60", "--speed", "max", "--format", "json"});
    EXPECT_EQ(images.status, 0) << images.errors;
    const Json document = Json::parse(images.output);
    EXPECT_EQ(document["verdict"], "PASS");
    const Json& run = document["runs"][0];
    ASSERT_GE(run["auxiliaryData"]["images"].size(), 3U);
    const Json& image = run["auxiliaryData"]["images"][0];
    EXPECT_EQ(image.size(), 5U);
    EXPECT_EQ(image["dScanI"].size(), 48U);
    EXPECT_TRUE(image["frameID"].is_number_unsigned());
    EXPECT_TRUE(image["tmonDataInC"].is_number_float());
    const Json kinds = {{"frameID", "uint32"},
                        {"timestampInMilliseconds", "uint32"},
                        {"tmonDataInC", "float"},
                        {"dScanI", {"int32"}},
                        {"dScanQ", {"int32"}}};
    EXPECT_EQ(run["auxiliaryDataKinds"]["images"], Json::array({kinds}));
}

// The verdict, its reason and the exit status of a device that is wrong.
TEST(Program, TellsWhatFailedAndWhy) {
    const test::Outcome failed =
        zrlab({"run", "VantorMeterixDiagnostic", "--device", "counter-stuck"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_THAT(failed.output, AllOf(StartsWith("FAIL  VantorMeterixDiagnostic"),
                                     HasSubstr("Max Reports: 0 … 0")));

    const test::Outcome error = zrlab(with(kFaultRun, {"--device", "start-fails"}));
    EXPECT_EQ(error.status, 2);
    EXPECT_THAT(error.output, AllOf(StartsWith("ERROR  VantorFaultDiagnostic"),
                                    HasSubstr("Failed to start streaming zorvel."),
                                    HasSubstr("ZRCapturePlugInErrorDomain 204")));

    const test::Outcome unlit =
        zrlab({"run", "VantorFaultDiagnostic", "--set", "frameCount=30", "--set", "timeout=60",
               "--speed", "max", "--device", "unlit-frame", "--log", "error"});
    EXPECT_EQ(unlit.errors, "error: Frame 10 failed projection validation.\n");

    const test::Outcome cut = zrlab({"run", "KirraImageExperiment", "--set", "images=2.7", "--set",
                                     "timeout=60", "--speed", "max"});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.errors,
              "zrlab: warning: images 2.7 is not a whole number from 0 to "
              "9007199254740992; the run may use another value\n");

    const test::Outcome exception =
        zrlab({"run", "KirraImageExperiment", "--device", "no-hid-manager", "--set", "images=1",
               "--set", "timeout=1"});
    EXPECT_EQ(exception.status, 2);
    EXPECT_THAT(exception.output, HasSubstr("No HID Manager available?!"));
}

TEST(Program, AWrongCommandLineIsOneLineAndRunsNothing) {
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string problem;
    };
    const Row rows[] = {
        {{}, 64, "zrlab: no command given; zrlab --help lists them\n"},
        {{"rnu"}, 64, "zrlab: unknown command \"rnu\"; did you mean run?\n"},
        {{"run"}, 64, "zrlab: run: NAME is required\n"},
        {{"run", "X", "--repaet", "3"},
         64,
         "zrlab: run: unknown option --repaet; did you mean --repeat?\n"},
        {{"run", "X", "--jobs"},
         64,
         "zrlab: run: unknown option --jobs; zrlab run --help lists them\n"},
        {{"run", "X", "--repeat"}, 64, "zrlab: run: --repeat needs a value: N\n"},
        {{"run", "X", "--repeat", "1e3"},
         64,
         "zrlab: run: --repeat: \"1e3\" is not a whole number from 1 to 1000000000\n"},
        {{"run", "X", "--log", "off", "--log", "off"},
         64,
         "zrlab: run: --log is given more than once\n"},
        {{"run", "X", "--until-fail=3"}, 64, "zrlab: run: --until-fail does not take a value\n"},
        {{"run", "X", "--format", "xml"},
         64,
         "zrlab: run: --format: \"xml\" is not one of text, json, jsonl, junit, html\n"},
        {{"run", "X", "--device", ""}, 64, "zrlab: run: --device: the value is empty\n"},
        {{"list", "X"}, 64, "zrlab: list: unexpected argument \"X\"\n"},
        {{"run", "VantorFaultDiagnostik"},
         64,
         "zrlab: unknown diagnostic or experiment \"VantorFaultDiagnostik\"; did you mean "
         "VantorFaultDiagnostic?\n"},
        {{"run", "VantorFaultDiagnostic", "--set", "frameCount=3"},
         64,
         "zrlab: no value for \"timeout\" of the experiment VantorFaultExperiment; give one with "
         "--set "
         "PARAM=NUMBER\n"},
        {{"run", "VantorMeterixDiagnostic", "--report", "a.pdf"},
         64,
         "zrlab: --report a.pdf: its ending is not one of .html, .json, .jsonl, .txt, .xml\n"},
        {{"run", "VantorMeterixDiagnostic", "--report", "r.json", "--report", "./r.json"},
         64,
         "zrlab: ./r.json: already used for the device, the limits, the store or another report\n"},
        {{"run", "VantorMeterixDiagnostic", "--device", kBoardModule, "--output", kBoardModule},
         64,
         "zrlab: " + kBoardModule +
             ": already used for the device, the limits, the store or another report\n"},
        {{"run", "VantorMeterixDiagnostic", "--speed", "-1"},
         64,
         "zrlab: --speed -1: neither \"max\" nor a factor from 0.001 to 100\n"},
        {{"run", "VantorMeterixDiagnostic", "--output", "/no/such/folder/report"},
         64,
         "zrlab: cannot write /no/such/folder/report: No such file or directory\n"},
        {{"run", "VantorMeterixDiagnostic", "--unit", ""},
         64,
         "zrlab: run: --unit: the value is empty\n"},
        {{"run", "VantorMeterixDiagnostic", "--lot", "a\nb"},
         64,
         "zrlab: run: --lot: \"a?b\" is not one line of UTF-8 text\n"},
        {{"run", "VantorMeterixDiagnostic", "--meta", "=x"},
         64,
         "zrlab: run: --meta: \"=x\" is not of the form KEY=VALUE\n"},
        {{"run", "VantorMeterixDiagnostic", "--meta", "a=1", "--meta", "a=2"},
         64,
         "zrlab: --meta a: given more than once\n"},
        {{"run", "VantorMeterixDiagnostic", "--report", "{lto}.html"},
         64,
         "zrlab: --report {lto}.html: unknown placeholder {lto}; did you mean lot?\n"},
        {{"run", "VantorMeterixDiagnostic", "--output", "{unit}.txt"},
         64,
         "zrlab: --output {unit}.txt: {unit} has no value; give it with --unit\n"},
        {{"list", "--plugin", "/no/such.so"},
         2,
         "zrlab: plug-in module /no/such.so: no such file\n"},
        {{"describe", "Nothing"},
         64,
         "zrlab: unknown experiment, analysis or diagnostic \"Nothing\"; zrlab list shows them\n"},
        {{"run", "VantorMeterixDiagnostic", "--device", "simulatr:healthy"},
         64,
         "zrlab: --device simulatr:healthy: unknown kind of device \"simulatr\"; did you mean "
         "simulator?\n"},
        {{"run", "VantorMeterixDiagnostic", "--device", "helthy"},
         64,
         "zrlab: unknown device \"helthy\"; did you mean healthy?\n"},
        {{"run", "VantorMeterixDiagnostic", "--device-module", "/no/such.so"},
         64,
         "zrlab: device module /no/such.so: no such file\n"},
        {{"run", "VantorMeterixDiagnostic", "--device", "xyzzy"},
         64,
         "zrlab: unknown device \"xyzzy\"; zrlab devices lists them\n"},
        {board({"--device", "board:rev-b", "--speed", "2"}), 64,
         "zrlab: --speed 2: devices of the kind \"board\" do not take a speed\n"},
        {board({"--device", "board:rev-z"}), 2, "zrlab: board rev-z: not connected\n"},
        {{"run", "VantorMeterixDiagnostic", "--frames", "f.txt"},
         64,
         "zrlab: --frames f.txt: its ending is not .csv or .jsonl\n"},
        {{"run", "VantorMeterixDiagnostic", "--images", "i.jsonl"},
         64,
         "zrlab: --images i.jsonl: its ending is not .csv\n"},
        {{"run", "VantorMeterixDiagnostic", "--frames", "/no/such/f.csv"},
         64,
         "zrlab: cannot write /no/such/f.csv: No such file or directory\n"},
        {{"run", "VantorMeterixDiagnostic", "--limits", "/no/such"},
         64,
         "zrlab: --limits /no/such: cannot be read: No such file or directory\n"},
        {{"help", "runn"}, 64, "zrlab: help: unknown command \"runn\"; did you mean run?\n"},
    };
    for (const Row& row : rows) {
        const test::Outcome outcome = zrlab(row.arguments);
        EXPECT_EQ(outcome.status, row.status) << row.problem;
        EXPECT_EQ(outcome.errors, row.problem);
        EXPECT_THAT(outcome.output, IsEmpty());
    }
}

// The unit, from every place that can give an option, in the reports and in their names.
TEST(Program, NamesTheUnitInReportsAndTheirFiles) {
    const fs::path folder = newFolder();
    const fs::path station = folder / "station.conf";
    std::ofstream(station) << "station = bench-3\nlot = of the file\nunit = of the file\n"
                           << "report = " << (folder / "{unit}-{diagnostic}.json").string() << "\n";
    const std::vector<std::string> variables = {"ZRLAB_STATION_FILE=" + station.string(),
                                                "ZRLAB_UNIT=of the environment", "ZRLAB_LOT=L/2"};
    const test::Outcome outcome = test::runProgram(
        {ZR_PROGRAM, "run", "VantorMeterixDiagnostic", "--unit", "../SN-7", "--meta", "fixture=7",
         "--meta", "store=postgresql://me:secret pass@host/db"},
        variables);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_THAT(outcome.output, StartsWith("unit ../SN-7, lot L/2, station bench-3, fixture 7"));
    std::ifstream file(folder / "%2E.%2FSN-7-VantorMeterixDiagnostic.json");
    const Json document = Json::parse(file);
    EXPECT_EQ(document["identity"]["unit"], "../SN-7");
    EXPECT_EQ(document["identity"]["lot"], "L/2");
    EXPECT_EQ(document["identity"]["station"], "bench-3");
    EXPECT_EQ(document["identity"]["operator"], nullptr);
    EXPECT_EQ(document["runs"][0]["uuid"].get<std::string>().size(), 36U);
    EXPECT_THAT(document["commandLine"].get<std::string>(),
                AllOf(HasSubstr("postgresql://me:***@host/db"), Not(HasSubstr("secret"))));

    EXPECT_THAT(zrlab({"settings"}, variables).output,
                AllOf(HasSubstr("L/2                           ZRLAB_LOT\n"),
                      HasSubstr("bench-3                       " + station.string() + ":1\n")));
    // Commands that load modules take them from there too; help needs no settings.
    std::ofstream(station) << "device-module = " << kBoardModule << "\n";
    EXPECT_THAT(zrlab({"devices", "--names"}, variables).output, HasSubstr("\nboard:rev-a\n"));
    std::ofstream(station) << "unti = 7\n";
    EXPECT_EQ(zrlab({"run", "VantorMeterixDiagnostic"}, variables).errors,
              "zrlab: " + station.string() + ":1: unknown option \"unti\"; did you mean unit?\n");
    EXPECT_EQ(zrlab({"help"}, variables).status, 0);

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(Json::parse(zrlab({"run", "VantorMeterixDiagnostic", "--format", "json"})
                              .output)["identity"]["station"],
              host);
}

// The kinds of a device module stand beside those that are built in.
TEST(Program, RunsOnADeviceOfAModule) {
    EXPECT_THAT(zrlab({"devices", "--names", "--device-module", kBoardModule}).output,
                AllOf(StartsWith("healthy\n"), HasSubstr("\nboard:rev-a\n")));
    EXPECT_EQ(zrlab({"devices", "--kinds", "--device-module", kBoardModule}).output,
              "simulator     Simulated devices: a gallery of profiles, or a profile's file; takes "
              "--speed, can be made to fail\n"
              "linux         Parts of this Linux machine, by the file of a port description; runs "
              "in real time\n"
              "replay        Recordings of a device, by their files; takes --speed\n"
              "board         Boards without services; runs in real time\n");
    const test::Outcome outcome = zrlab(board({"--device", "board:rev-b", "--format", "json"}));
    EXPECT_EQ(outcome.status, 2) << outcome.errors;  // the board has no counters
    const Json document = Json::parse(outcome.output);
    EXPECT_EQ(document["device"]["name"], "board rev-b");
    EXPECT_EQ(document["device"]["facts"]["serial number"], "B-7");
    EXPECT_EQ(document["runs"][0]["failures"][0]["message"], "Could not get simple channels.");
    EXPECT_EQ(zrlab(board({"--device", "simulator:healthy"})).status, 0);
}

TEST(Program, ExplainsItself) {
    EXPECT_THAT(zrlab({"list"}).output, HasSubstr("VantorFaultAnalysis"));
    EXPECT_THAT(zrlab({"describe", "VantorFaultDiagnostic"}).output,
                AllOf(HasSubstr("experiment VantorFaultExperiment"),
                      HasSubstr("The max time to wait for frameCount, in seconds."),
                      HasSubstr("analysis VantorFaultAnalysis")));
    EXPECT_THAT(zrlab({"--version"}).output, StartsWith("zrlab "));
    EXPECT_EQ(zrlab({"help", "run"}).output, zrlab({"run", "--help"}).output);
    EXPECT_THAT(zrlab({"manual"}).output, AllOf(StartsWith(".TH ZRLAB 1"), HasSubstr("\\-\\-set"),
                                                HasSubstr("\n\\&.html, ")));
    EXPECT_THAT(zrlab({"devices", "--names"}).output, StartsWith("healthy\n"));
    EXPECT_THAT(
        zrlab({"describe", "VantorFaultAnalysis", "--limits"}).output,
        AllOf(HasSubstr("results of a run of VantorFaultDiagnostic with frameCount 1"),
              HasSubstr("    I2C Errors                                   Limit: 0 … 0 errors\n")));
    EXPECT_THAT(zrlab({"describe", "KirraImageExperiment", "--limits"}).output,
                HasSubstr("healthy\n    images  data\n"));
}

// What the completion scripts ask for.
TEST(Program, SaysWhatCanFollow) {
    const std::pair<std::vector<std::string>, const char*> rows[] = {
        {{"run", "--color", "a"}, "auto\nalways\nnever\n"},
        {{"run", "--color=a"}, "--color=auto\n--color=always\n--color=never\n"},
        {{"completion", ""}, "bash\nzsh\n"},
        {{"run", "X", "--output=a"}, ":files\t--output=\n"},
        {{"run", "--plugin", "/no/such.so", "Van"}, ""},
        {{"run", "--no-such=a"}, ""},
    };
    for (const auto& [words, lines] : rows) {
        EXPECT_EQ(zrlab(with({"complete"}, words)).output, lines) << words.back();
    }
}

TEST(Program, ColourOnlyWhenAsked) {
    const char* escape = "\x1b[";
    EXPECT_THAT(zrlab({"run", "VantorMeterixDiagnostic"}).output, Not(HasSubstr(escape)));
    EXPECT_THAT(zrlab({"run", "VantorMeterixDiagnostic", "--color", "always"}).output,
                HasSubstr(escape));
}

TEST(Program, WritesSeveralReportsOfOneRun) {
    const fs::path folder = newFolder();
    std::vector<std::string> arguments =
        with(kFaultRun, {"--output", (folder / "out.txt").string()});
    for (const char* ending : {"html", "json", "jsonl", "xml", "txt"}) {
        arguments = with(arguments, {"--report", (folder / "report.").string() + ending});
    }
    const test::Outcome outcome = zrlab(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_THAT(outcome.output, IsEmpty());
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_GT(fs::file_size(entry), 100U) << entry;
        ++files;
    }
    EXPECT_EQ(files, 6);
}

// Every form may go to standard output; "-" stands for it.
TEST(Program, WritesAnyFormToStandardOutput) {
    for (const auto& [form, start] :
         {std::pair("html", "<!DOCTYPE html>"), std::pair("junit", "<?xml"),
          std::pair("jsonl", "{\"sequenceNumber\":0")}) {
        EXPECT_THAT(
            zrlab({"run", "VantorMeterixDiagnostic", "--format", form, "--output", "-"}).output,
            StartsWith(start));
    }
    const test::Outcome mixed =
        zrlab({"run", "VantorMeterixDiagnostic", "KirraImageExperiment", "--set", "images=1",
               "--set", "timeout=60", "--device", "counter-stuck", "--speed", "max"});
    EXPECT_EQ(mixed.status, 1) << mixed.errors;
    EXPECT_THAT(mixed.output, HasSubstr("\nFAIL  2 runs: 1 passed, 1 failed, 0 in error\n"));
    EXPECT_THAT(zrlab({"run", "VantorMeterixDiagnostic", "VantorMeterixDiagnostic"}).output,
                HasSubstr("\n\nPASS  2 runs: 2 passed, 0 failed, 0 in error\n"));
}

TEST(Program, RepeatsAndCountsOrStopsAtTheFirstFailure) {
    const test::Outcome repeated = zrlab(with(kFaultRun, {"--repeat", "20", "--format", "json"}));
    EXPECT_EQ(repeated.status, 0) << repeated.errors;
    const Json repeat = Json::parse(repeated.output)["repeats"][0];
    EXPECT_EQ(repeat["runs"], 20);
    EXPECT_EQ(repeat["passed"], 20);
    EXPECT_EQ(repeat["results"].size(), 64U);
    EXPECT_EQ(Json::parse(repeated.output)["runs"][0]["run"], 20);  // the last

    const test::Outcome most = zrlab(
        {"run", "VantorMeterixDiagnostic", "--until-fail", "--repeat", "3", "--format", "json"});
    EXPECT_EQ(Json::parse(most.output)["repeats"][0]["runs"], 3);

    const test::Outcome stopped = zrlab({"run", "VantorMeterixDiagnostic", "--device",
                                         "counter-stuck", "--until-fail", "--format", "json"});
    EXPECT_EQ(stopped.status, 1);
    const Json stoppedRepeat = Json::parse(stopped.output)["repeats"][0];
    EXPECT_EQ(stoppedRepeat["runs"], 1);
    ASSERT_EQ(stoppedRepeat["notPassed"].size(), 1U);
    EXPECT_EQ(stoppedRepeat["notPassed"][0]["why"],
              "Number Xel INT_FAULT_CC is 3 events, Max Reports: 0 … 0 events");
}

// A time-out of an hour is pending when the run is over: the program must not wait for it.
TEST(Program, EndsAtOnceWithATimeOutPending) {
    const auto start = std::chrono::steady_clock::now();
    const test::Outcome outcome = zrlab({"run", "VantorFaultDiagnostic", "--set", "frameCount=2",
                                         "--set", "timeout=3600", "--speed", "max"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(5));
}

// A run that would take hours, with a report in every form. Its standard error shows each frame.
std::vector<std::string> endlessRun(const fs::path& folder) {
    std::vector<std::string> arguments = {ZR_PROGRAM,
                                          "run",
                                          "VantorFaultDiagnostic",
                                          "VantorMeterixDiagnostic",
                                          "--set",
                                          "frameCount=1000000",
                                          "--set",
                                          "timeout=3600",
                                          "--log",
                                          "debug"};
    for (const char* ending : {"html", "json", "jsonl", "xml", "txt"}) {
        arguments = with(arguments, {"--report", (folder / "report.").string() + ending});
    }
    return with(arguments, {"--frames", (folder / "frames.csv").string()});
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program that nohup or a script's & started ignores some signals, and so would those that it starts.
void ignoreNoSignal() {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(number, SIG_DFL);
    }
}

TEST(Program, AnInterruptLosesNothing) {
    ignoreNoSignal();
    for (const auto& [number, status] :
         {std::pair(SIGINT, 130), std::pair(SIGTERM, 143), std::pair(SIGHUP, 129)}) {
        const fs::path folder = newFolder();
        test::Program program(endlessRun(folder));
        ASSERT_TRUE(program.waitForError("Received frame 2."));
        program.signal(number);
        const test::Outcome outcome = program.finish();
        EXPECT_EQ(outcome.status, status);
        EXPECT_THAT(outcome.output, AllOf(StartsWith("INTERRUPTED  VantorFaultDiagnostic"),
                                          Not(HasSubstr("PASS"))));
        const Json session = Json::parse(contentOf(folder / "report.json"));
        EXPECT_EQ(session["verdict"], "INTERRUPTED");
        ASSERT_EQ(session["runs"].size(), 1U);
        EXPECT_EQ(session["runs"][0]["verdict"], "INTERRUPTED");
        EXPECT_GE(session["runs"][0]["frames"].size(), 2U);
        EXPECT_THAT(session["runs"][0]["failures"], IsEmpty());
        for (const char* ending : {"html", "xml", "txt"}) {
            EXPECT_THAT(contentOf((folder / "report.").string() + ending),
                        HasSubstr("INTERRUPTED"));
        }
        EXPECT_THAT(contentOf(folder / "report.jsonl"), HasSubstr("\"testRunEnd\""));
        EXPECT_THAT(contentOf(folder / "frames.csv"), HasSubstr("\r\nVantorFaultDiagnostic,1,"));
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
    }
}

// A second request does not wait for the run, and a program that is killed cannot: what was written as it
// happened is there.
TEST(Program, ASecondInterruptAndAKillKeepWhatWasWritten) {
    ignoreNoSignal();
    for (const int last : {SIGTERM, SIGKILL}) {
        const fs::path folder = newFolder();
        test::Program program(endlessRun(folder));
        ASSERT_TRUE(program.waitForError("Received frame 2."));
        program.signal(SIGINT);
        program.signal(last);
        EXPECT_THAT(program.finish().status, testing::AnyOf(130, 143, -SIGKILL));
        EXPECT_THAT(contentOf(folder / "report.jsonl.part"), HasSubstr("Received frame 1."));
        EXPECT_FALSE(fs::exists(folder / "report.json"));
    }
}

TEST(Program, ASignalThatIsIgnoredAtItsStartStaysSo) {
    std::signal(SIGHUP, SIG_IGN);
    test::Program program({ZR_PROGRAM, "run", "VantorFaultDiagnostic", "--set", "frameCount=20",
                           "--set", "timeout=600", "--log", "debug"});
    std::signal(SIGHUP, SIG_DFL);
    ASSERT_TRUE(program.waitForError("Received frame 2."));
    program.signal(SIGHUP);
    EXPECT_EQ(program.finish().status, 0);
}

// The time-out of the first run is reached while the second one waits for images that do not come.
TEST(Program, ALateLineStaysWithItsRun) {
    const fs::path file = newFolder() / "report.json";
    const test::Outcome outcome = zrlab(
        {"run", "VantorFaultDiagnostic", "KirraImageExperiment", "--set", "frameCount=1", "--set",
         "images=1000000", "--set", "timeout=3", "--log", "debug", "--report", file.string()});
    EXPECT_THAT(outcome.errors, HasSubstr("\ndebug: late: Timeout has been reached.\n"));
    EXPECT_THAT(outcome.errors, Not(HasSubstr("\nerror: Timeout")));
    const Json runs = Json::parse(contentOf(file))["runs"];
    EXPECT_EQ(runs[0]["log"].back()["message"], "Timeout has been reached.");
    EXPECT_EQ(runs[0]["verdict"], "PASS");
    EXPECT_THAT(runs[1]["log"].dump(), Not(HasSubstr("Timeout has been")));
}

// What only a limit of the bench shows on the devices of the gallery.
TEST(Program, JudgesByTheLimitsOfTheBench) {
    const fs::path file = newFolder() / "mine.json";
    std::ofstream(file) << R"({"partOfVerdict": true, "limits": {
        "VantorFaultDiagnostic": {
          "measurements": {"LPDP": {"atMost": 0}, "UART": {"atMost": 0}, "Projector": {"atMost": 0}},
          "frames": {"lost": {"atMost": 0}, "DIETemperatureActive": {"below": 60},
                     "floodActiveTemperature": {"below": 60}}},
        "KirraImageExperiment": {
          "images": {"temperature": {"below": 60}, "amplitude": {"above": 10000}}}}})";
    struct Row {
        const char* device;
        bool images;
        int status;
        const char* text;
    };
    const Row rows[] = {
        {"healthy", false, 0,
         "PASS  VantorFaultDiagnostic  all 64 limits met; all 6 bench limits met"},
        {"unjudged-errors", false, 1, "  ✗ UART            11 errors  mine: ≤ 0 errors\n"},
        {"frames-dropped", false, 1, "  ✗ frames lost        5 frames  mine: ≤ 0 frames\n"},
        {"module-hot", false, 1, "  ✗ DIE active, greatest   "},
        {"flood-temperature-absent", false, 2, "  ? Flood active, greatest    not measured  "},
        {"module-overheats", false, 2, "2 of 6 bench limits not met, 3 not measured"},
        {"healthy", true, 0, "PASS  KirraImageExperiment  completed; all 2 bench limits met"},
        {"sensor-hot", true, 1, "  ✗ image temperature, greatest         86.1 °C  mine: < 60 °C\n"},
        {"sensor-no-echo", true, 1, "  ✗ image amplitude, least  "},
    };
    for (const Row& row : rows) {
        const test::Outcome outcome =
            row.images
                ? zrlab({"run", "KirraImageExperiment", "--set", "images=5", "--set", "timeout=60",
                         "--speed", "max", "--device", row.device, "--limits", file.string()})
                : zrlab({"run", "VantorFaultDiagnostic", "--set", "frameCount=30", "--set",
                         "timeout=60", "--speed", "max", "--device", row.device, "--limits",
                         file.string()});
        EXPECT_EQ(outcome.status, row.status) << row.device << outcome.output;
        EXPECT_THAT(outcome.output, HasSubstr(row.text)) << row.device;
    }
    EXPECT_THAT(zrlab({"run", "VantorMeterixDiagnostic", "--limits", file.string()}).errors,
                HasSubstr("mine.json has no limits for what is run"));
    // Jitter shows in real time, however fast the machine.
    std::ofstream(file) << R"({"partOfVerdict": true, "limits": {"VantorFaultDiagnostic": {
        "frames": {"arrivalInterval": {"below": 36}}}}})";
    const test::Outcome jitter =
        zrlab({"run", "VantorFaultDiagnostic", "--set", "frameCount=20", "--set", "timeout=60",
               "--device", "frame-jitter", "--limits", file.string()});
    EXPECT_EQ(jitter.status, 1) << jitter.output;
}

TEST(Program, WritesFramesAndImagesAsTheyCome) {
    const fs::path folder = newFolder();
    const std::string frames = (folder / "frames.csv").string();
    const test::Outcome outcome = zrlab({"run",
                                         "VantorFaultDiagnostic",
                                         "KirraImageExperiment",
                                         "--set",
                                         "frameCount=40",
                                         "--set",
                                         "images=3",
                                         "--set",
                                         "timeout=60",
                                         "--speed",
                                         "max",
                                         "--device",
                                         "stream-events",
                                         "--repeat",
                                         "2",
                                         "--format",
                                         "json",
                                         "--frames",
                                         frames,
                                         "--images",
                                         (folder / "images.csv").string()});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    const auto countOf = [](const std::string& text, const std::string& part) {
        int count = 0;
        for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    };
    const std::string text = contentOf(frames);
    EXPECT_EQ(countOf(text, ",event,20"), 4);
    // The second run is the one that the report holds.
    const Json run = Json::parse(outcome.output)["runs"][0];
    EXPECT_EQ(countOf(text, "\r\nVantorFaultDiagnostic,2,"), run["framesDelivered"].get<int>() + 2);
    EXPECT_GE(run["framesDelivered"], 40);
    EXPECT_EQ(countOf(contentOf(folder / "images.csv"), "\r\nKirraImageExperiment,"), 6);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    // A disk without room: one line, exit status 2.
    fs::create_symlink("/dev/full", folder / "full.csv");
    const test::Outcome full = zrlab(with(kFaultRun, {"--frames", (folder / "full.csv").string()}));
    EXPECT_EQ(full.status, 2);
    EXPECT_THAT(full.errors, HasSubstr("full.csv: No space left on device\n"));
}

// The store's folder is missing at first: the verdict stands, the run waits, and is delivered later.
TEST(Program, KeepsRunsInAStoreOrUntilItTakesThem) {
    const fs::path folder = newFolder();
    const std::string store = (folder / "away/runs.db").string();
    const std::vector<std::string> variables = {"XDG_STATE_HOME=" + (folder / "state").string(),
                                                "ZRLAB_STORE=" + store};
    const auto run = [&variables](const std::string& device) {
        return zrlab({"run", "VantorMeterixDiagnostic", "--device", device, "--repeat", "2",
                      "--unit", "SN-7", "--log", "off"},
                     variables);
    };
    const auto command = [&variables](const std::string& action) {
        return zrlab({"store", action}, variables);
    };
    const test::Outcome passed = run("healthy");
    const test::Outcome failed = run("counter-stuck");
    EXPECT_EQ(passed.status, 0);
    EXPECT_EQ(failed.status, 1);
    for (const test::Outcome& outcome : {passed, failed}) {
        EXPECT_THAT(outcome.errors, StartsWith("zrlab: store " + store + ": unable to open"));
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1);
    }
    const test::Outcome away = command("show");
    EXPECT_EQ(away.status, 2);
    EXPECT_THAT(away.output, HasSubstr("waiting  4 in " + (folder / "state/zrlab").string()));
    EXPECT_EQ(command("sync").status, 2);

    fs::create_directory(folder / "away");
    EXPECT_EQ(command("sync").output, store + ": 4 runs delivered\n");
    EXPECT_EQ(command("sync").output, store + ": 0 runs delivered\n");
    EXPECT_EQ(run("healthy").errors, "");
    const test::Outcome shown = command("show");
    EXPECT_EQ(shown.status, 0);
    EXPECT_THAT(shown.output, HasSubstr("\nruns     6\nwaiting  0 in "));

    EXPECT_EQ(zrlab({"store", "show"}).status, 64);
    fs::remove_all(folder);
}

// Whatever the server does, a session ends as it would without a store, and every run is in it once afterwards.
TEST(Program, KeepsItsVerdictsWhateverItsServerDoes) {
    const fs::path folder = newFolder();
    test::PostgresCluster& server = test::PostgresCluster::shared();
    const std::string store = server.newDatabase();
    const std::vector<std::string> variables = {"XDG_STATE_HOME=" + folder.string(),
                                                "ZRLAB_STORE=" + store};
    const auto command = [&variables](std::vector<std::string> words) {
        return zrlab(std::move(words), variables);
    };
    using Server = test::PostgresCluster;
    struct Row {
        const char* device;
        int status;
        const char* complaint;  // how the store's line goes on
        void (Server::*make)();
        void (Server::*mend)();
    };
    const Row rows[] = {
        {"healthy", 0, "the server does not answer", &Server::pause, &Server::resume},
        {"counter-stuck", 1, "connection to server on socket", &Server::stop, &Server::start},
        {"counters-unavailable", 2, "could not extend file", &Server::fill, &Server::makeRoom},
    };
    EXPECT_EQ(command({"run", "VantorMeterixDiagnostic", "--repeat", "30"}).errors, "");
    for (const Row& row : rows) {
        (server.*row.make)();
        const test::Outcome outcome = command({"run", "VantorMeterixDiagnostic", "--device",
                                               row.device, "--repeat", "30", "--log", "off"});
        (server.*row.mend)();
        EXPECT_EQ(outcome.status, row.status) << row.complaint;
        EXPECT_THAT(outcome.errors, StartsWith("zrlab: store " + store + ": " + row.complaint));
        EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1);
    }
    EXPECT_EQ(command({"store", "sync"}).status, 0);
    EXPECT_THAT(command({"store", "show"}).output, HasSubstr("\nruns     120\nwaiting  0 in "));
    EXPECT_EQ(command({"store", "sync"}).output, store + ": 0 runs delivered\n");

    // No command pays for a library of a database that it does not use.
    const test::Outcome list = zrlab({"list"}, {"LD_DEBUG=libs"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.errors, testing::Not(HasSubstr("libpq")));
    fs::remove_all(folder);
}

}  // namespace

#include "host/zrlab/settings.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "host/record/problem.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A command with an option of each sort, and files for it.
class SettingsTest : public testing::Test {
  protected:
    SettingsTest() {
        std::string name = (std::filesystem::path(testing::TempDir()) / "settings-XXXXXX").string();
        _folder = mkdtemp(name.data());
        _run.add_option("NAME", _names)->required();
        _run.add_option("--unit", unit)->type_name("SERIAL");
        _run.add_option("--repeat", repeat)->check(CLI::Range(1, 9));
        _run.add_flag("-v,--until-fail", untilFail)->disable_flag_override();
        for (auto& [option, values] : {std::pair("--report", &reports), std::pair("--set", &set),
                                       std::pair("--meta", &meta)}) {
            _run.add_option(option, *values)
                ->type_name(std::string(option) == "--report" ? "FILE" : "KEY=VALUE")
                ->take_all()
                ->allow_extra_args(false);
        }
        for (const char* place : {"STATION", "USER", "SYSTEM"}) {
            environment[std::string("ZRLAB_") + place + "_FILE"] = "";
        }
    }
    ~SettingsTest() override { std::filesystem::remove_all(_folder); }

    std::string pathOf(const std::string& place) const { return _folder + "/" + place; }

    void write(const std::string& place, const std::string& text) {
        std::ofstream(pathOf(place)) << text;
        environment["ZRLAB_" + place + "_FILE"] = pathOf(place);
    }

    // What the settings make of a command line.
    void read(std::vector<std::string> arguments) {
        arguments.emplace_back("Name");
        _run.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
        host::Settings settings(_run, environment);
        settings.fill(_run);
        text = settings.text(_run);
    }

    std::string problemOf(const std::vector<std::string>& arguments = {}) {
        try {
            read(arguments);
        } catch (const host::Problem& problem) {
            EXPECT_EQ(problem.status(), host::kExitUsage);
            return problem.what();
        }
        return "none";
    }

    host::Environment environment;
    std::string unit;
    int repeat = 0;
    bool untilFail = false;
    std::vector<std::string> reports;
    std::vector<std::string> set;
    std::vector<std::string> meta;
    std::string text;

  private:
    std::string _folder;
    std::vector<std::string> _names;
    CLI::App _run;
};

// Every set of places that give an option: the first in the order of precedence wins.
TEST_F(SettingsTest, TheFirstPlaceThatHasAnOptionGivesIt) {
    const std::vector<std::string> places = {"line", "environment", "STATION", "USER", "SYSTEM"};
    for (unsigned set = 0; set < 32; ++set) {
        std::vector<std::string> arguments;
        std::string expected;
        unit.clear();
        reports.clear();
        environment.erase("ZRLAB_UNIT");
        environment.erase("ZRLAB_REPORT");
        for (std::size_t at = 0; at < places.size(); ++at) {
            const std::string& place = places[at];
            const bool has = (set >> at & 1U) != 0;
            expected = expected.empty() && has ? place : expected;
            if (at == 0 && has) {
                arguments = {"--unit", place, "--report", place, "--report", "2"};
            } else if (at == 1 && has) {
                environment["ZRLAB_UNIT"] = place;
                environment["ZRLAB_REPORT"] = place + "\n2\n";
            } else if (at > 1) {
                write(place, has ? "unit = " + place + "\nreport = " + place + "\nreport=2\n" : "");
            }
        }
        read(arguments);
        EXPECT_EQ(unit, expected) << set;
        EXPECT_EQ(reports, expected.empty() ? std::vector<std::string>()
                                            : std::vector<std::string>({expected, "2"}))
            << set;
    }
}

TEST_F(SettingsTest, NamesWithValuesAreSettledNameByName) {
    write("STATION", "meta = fixture=1\nmeta = colour=red\nset = experiment:count=1\nset=time=1\n");
    write("SYSTEM", "meta = colour=blue\nmeta = room = 2\nset = time=2\nset = experiment:rate=2\n");
    environment["ZRLAB_META"] = "fixture=2";
    read({"--set", "count=3", "--set", "analysis:rate=3"});
    EXPECT_THAT(meta, ElementsAre("room = 2", "colour=red", "fixture=2"));
    EXPECT_THAT(set, ElementsAre("experiment:rate=2", "time=1", "count=3", "analysis:rate=3"));
}

TEST_F(SettingsTest, ReadsFlagsCommentsAndBlanks) {
    const std::pair<const char*, bool> rows[] = {{"true", true}, {"YES", true}, {"1", true},
                                                 {"off", false}, {"no", false}, {"0", false}};
    for (const auto& [value, isSet] : rows) {
        untilFail = !isSet;
        write("USER", "\xEF\xBB\xBF# comment\r\n\r\n\t until-fail=" + std::string(value) +
                          " \r\nunit = a # = b");
        read({});
        EXPECT_EQ(untilFail, isSet) << value;
        EXPECT_EQ(unit, "a # = b");
    }
    environment["ZRLAB_UNTIL_FAIL"] = "on";  // before the file's 0
    environment["ZRLAB_UNIT"] = "";          // an empty variable is not set
    read({});
    EXPECT_TRUE(untilFail);
    EXPECT_EQ(unit, "a # = b");
}

TEST_F(SettingsTest, NamesTheFileAndTheLine) {
    const std::pair<const char*, const char*> rows[] = {
        {"\nunti = 7", ":2: unknown option \"unti\"; did you mean unit?"},
        {"xyzzy = 7", ":1: unknown option \"xyzzy\"; zrlab settings lists them"},
        {"NAME = x", ":1: unknown option \"NAME\"; zrlab settings lists them"},
        {"help = true", ":1: unknown option \"help\"; zrlab settings lists them"},
        {"unit", ":1: not of the form OPTION = VALUE"},
        {"= 7", ":1: not of the form OPTION = VALUE"},
        {"unit =", ":1: unit has no value"},
        {"repeat = 2\nrepeat = 10", ":2: repeat is given already, at PATH:1"},
        {"#\nrepeat = 10", ":2: --repeat: Value 10 not in range 1 to 9"},
        {"until-fail = maybe", ":1: until-fail: \"maybe\" is neither true nor false"},
    };
    for (const auto& [content, expected] : rows) {
        write("STATION", content);
        std::string problem = expected;
        if (const std::size_t at = problem.find("PATH"); at != std::string::npos) {
            problem.replace(at, 4, pathOf("STATION"));
        }
        EXPECT_EQ(problemOf(), pathOf("STATION") + problem) << content;
    }
    write("STATION", "unit = 1\n");
    environment["ZRLAB_REPEAT"] = "0";
    EXPECT_EQ(problemOf(), "ZRLAB_REPEAT: --repeat: Value 0 not in range 1 to 9");
    EXPECT_EQ(problemOf({"--repeat", "2"}), "none");  // not looked at
    environment["ZRLAB_USER_FILE"] = pathOf("missing");
    EXPECT_EQ(problemOf({"--repeat", "2"}),
              "cannot read " + pathOf("missing") + ": No such file or directory");
    environment["ZRLAB_USER_FILE"] = pathOf("");
    EXPECT_EQ(problemOf({"--repeat", "2"}), "cannot read " + pathOf("") + ": Is a directory");
}

TEST_F(SettingsTest, ShowsWhereEachValueCameFrom) {
    write("USER", "unit = postgresql://me:secret@host/\n");
    environment["ZRLAB_SET"] = "time=1";
    environment["ZRLAB_REPAET"] = "3";
    environment.erase("ZRLAB_SYSTEM_FILE");
    read({"--repeat", "2"});
    EXPECT_THAT(text,
                AllOf(HasSubstr("station   no file\n"), HasSubstr(pathOf("USER") + "\n"),
                      HasSubstr("system    /etc/zrlab/zrlab.conf"),
                      HasSubstr("postgresql://me:***@host/     " + pathOf("USER") + ":1\n"),
                      HasSubstr("time=1                        ZRLAB_SET\n"),
                      HasSubstr("2                             command line\n"),
                      HasSubstr("unknown variable ZRLAB_REPAET; did you mean ZRLAB_REPEAT?\n")));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    environment.erase("ZRLAB_USER_FILE");
    environment["XDG_CONFIG_HOME"] = pathOf("config");
    environment["HOME"] = "/home/me";
    read({});
    EXPECT_THAT(text,
                HasSubstr("user      " + pathOf("config") + "/zrlab/zrlab.conf  (not there)\n"));
    environment["XDG_CONFIG_HOME"] = "relative";
    read({});
    EXPECT_THAT(text, HasSubstr("user      /home/me/.config/zrlab/zrlab.conf  (not there)\n"));
}

}  // namespace

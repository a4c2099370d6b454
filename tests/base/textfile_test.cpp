// Text files, international settings and disk space.
#include "base/textfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "tests/support/support.h"

namespace {

TEST(TextFileApp, AppendsLinesWithCrLf) {
    TempDir dir;
    std::string path = dir.File("log.txt");
    EXPECT_EQ(TextFileAppLine(path.c_str(), "one"), 0);
    EXPECT_EQ(TextFileAppLine(path.c_str(), "two"), 0);
    EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n");

    // Existing bytes stay; every line feed of a text becomes CR LF, nothing else changes.
    WriteFileBytes(path, "old\n");
    EXPECT_EQ(TextFileApp(path.c_str(), "a\nb\r\n\n"), 0);
    EXPECT_EQ(TextFileAppF(path.c_str(), "%d|%s", 42, "x"), 0);
    EXPECT_EQ(ReadFileBytes(path), "old\na\r\nb\r\r\n\r\n42|x");

    // One formatted text holds at most 255 characters.
    std::string longText(300, 'a');
    std::string cut = dir.File("cut.txt");
    EXPECT_EQ(TextFileAppF(cut.c_str(), "%s", longText.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(cut), std::string(255, 'a'));
}

TEST(TextFileApp, ReportsWhenTheFileCannotBeOpened) {
    TempDir dir;
    std::string path = dir.File("missing/log.txt");
    MsgCapture capture;
    for (int hookResult : {0, 7}) {  // a failure whatever the output hook answers
        capture.result = hookResult;
        EXPECT_EQ(TextFileAppLine(path.c_str(), "one"), -1);
    }
    const std::string line = "TextFileApp: file=" + path +
                             " beim \xD6"
                             "ffnen\n";
    EXPECT_EQ(capture.Text(), line + line);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TextFile, StreamCompanions) {
    TempDir dir;
    std::string path = dir.File("s.txt");
    std::FILE* stream = FileOpenStream(path.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(TextFilePuts(stream, "abc"), 0);
    EXPECT_EQ(TextFilePrintf(stream, "%d", 42), 2);
    EXPECT_EQ(TextFileLength(stream), 5);
    EXPECT_EQ(TextFilePuts(stream, "d"), 0);  // the length left the position at the end
    EXPECT_EQ(TextFileClose(&stream), 0);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(TextFileClose(&stream), -1);
    EXPECT_EQ(ReadFileBytes(path), "abc42d");
}

// Sets an environment variable for a scope (null removes it) and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

struct IntlEnv {
    const char* country;
    const char* currency;
    const char* thousand;
    const char* decimal;
    const char* date;
    const char* time;
    const char* digits;
};

IntlSettings ReadWith(const IntlEnv& env) {
    ScopedEnv a("RASTREX_INTL_iCountry", env.country);
    ScopedEnv b("RASTREX_INTL_sCurrency", env.currency);
    ScopedEnv c("RASTREX_INTL_sThousand", env.thousand);
    ScopedEnv d("RASTREX_INTL_sDecimal", env.decimal);
    ScopedEnv e("RASTREX_INTL_sDate", env.date);
    ScopedEnv f("RASTREX_INTL_sTime", env.time);
    ScopedEnv g("RASTREX_INTL_iCurrDigits", env.digits);
    IntlSettings settings;
    IntlRead(&settings);
    return settings;
}

TEST(IntlRead, DefaultsAndHostValues) {
    IntlSettings s = ReadWith({});
    EXPECT_EQ(s.country, 49);
    EXPECT_EQ(s.language, 0);
    EXPECT_STREQ(s.currency, "DM");
    EXPECT_EQ(s.thousandsSep, ',');
    EXPECT_EQ(s.decimalSep, '.');
    EXPECT_EQ(s.dateSep, '.');
    EXPECT_EQ(s.timeSep, ':');
    EXPECT_EQ(s.currencyDigits, 2);

    s = ReadWith({"33", "EURO+", ".", ",", "/", "h", "3"});
    EXPECT_EQ(s.country, 33);
    EXPECT_EQ(s.language, 2);
    EXPECT_STREQ(s.currency, "EURO");  // at most 4 characters
    EXPECT_EQ(s.currency[5], 0);
    EXPECT_EQ(s.thousandsSep, '.');
    EXPECT_EQ(s.decimalSep, ',');
    EXPECT_EQ(s.dateSep, '/');
    EXPECT_EQ(s.timeSep, 'h');
    EXPECT_EQ(s.currencyDigits, 3);

    // Numbers that do not fit their fields give the default; an empty text gives a 0 char.
    s = ReadWith({"99999", nullptr, "", nullptr, nullptr, nullptr, "256"});
    EXPECT_EQ(s.country, 49);
    EXPECT_EQ(s.thousandsSep, 0);
    EXPECT_EQ(s.currencyDigits, 2);

    struct Case {
        const char* country;
        int16_t language;
    };
    const Case cases[] = {{"41", 0}, {"49", 0}, {"2", 2}, {"32", 2}, {"33", 2},
                          {"34", 3}, {"39", 5}, {"1", 1}, {"44", 1}, {"x", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        ScopedEnv country("RASTREX_INTL_iCountry", c.country);
        int16_t language = -1;
        EXPECT_EQ(IntlLanguage(&language), 0);
        EXPECT_EQ(language, c.language);
    }
}

TEST(DiskFree, FromTheFileSystem) {
    TempDir dir;
    int32_t cluster = 0;
    double free = DiskFree(dir.path().string().c_str(), &cluster);
    EXPECT_GT(free, 0.0);
    EXPECT_GT(cluster, 0);
    EXPECT_EQ(DiskClusterBytes(dir.path().string().c_str()), cluster);
    EXPECT_GT(DiskFreeBytes("C:\\"), 0.0);  // a drive letter means the current folder's

    cluster = 5;
    EXPECT_EQ(DiskFree(dir.File("missing/x").c_str(), &cluster), 0.0);
    EXPECT_EQ(cluster, 0);
}

}  // namespace

#include "configinfo.h"
#include "lang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

namespace {

// A layout of folders in a temporary folder: `exe` is where the executable lies, `languages` the
// folders (relative to the root) that hold "language/".
struct FolderCase
{
    const char *name;
    const char *exe;
    QStringList languages;
    const char *home;     // VIREO_HOME ("" unset)
    bool userFolder;      // a per-user folder can be told
    bool readOnlyExe;     // the executable's folder cannot be written
    const char *program;  // expected, relative to the root
    const char *settings; // expected; "USER" for the per-user folder
    bool installed;
};

void PrintTo(const FolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgramFolderLayouts : public ::testing::TestWithParam<FolderCase>
{
protected:
    void TearDown() override
    {
        if (!m_readOnly.isEmpty())
            QFile::setPermissions(m_readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir m_root;
    QString m_readOnly;
};

const QStringList kInstalledPlaces{QStringLiteral("../share/vireo"), QStringLiteral("../../share/vireo")};

} // namespace

TEST_P(ProgramFolderLayouts, ShippedFilesAndWrittenFilesFindTheirFolders)
{
    const FolderCase &c = GetParam();
    if (c.readOnlyExe && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    ASSERT_TRUE(m_root.isValid());
    const QString root = m_root.path() + QLatin1Char('/');
    const QString exe = root + QLatin1String(c.exe);
    ASSERT_TRUE(QDir().mkpath(exe));
    for (const QString &folder : c.languages)
        ASSERT_TRUE(QDir().mkpath(root + folder + QStringLiteral("/language")));
    if (c.readOnlyExe) {
        m_readOnly = exe;
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);
    }
    const QString user = root + QStringLiteral("data/vireo");
    const QString home = *c.home ? root + QLatin1String(c.home) : QString();

    const TProgramFolders folders =
        ProgramFoldersFor(exe, home, c.userFolder ? user : QString(), kInstalledPlaces);

    const QString program = QDir::cleanPath(root + QLatin1String(c.program)) + QLatin1Char('/');
    EXPECT_EQ(folders.program, program);
    const QString settings = QLatin1String(c.settings) == QLatin1String("USER")
                                 ? user + QLatin1Char('/')
                                 : QDir::cleanPath(root + QLatin1String(c.settings)) + QLatin1Char('/');
    EXPECT_EQ(folders.settings, settings);
    if (*c.home) {
        EXPECT_EQ(folders.user, program);
    } else if (c.userFolder) {
        EXPECT_EQ(folders.user, user + QLatin1Char('/'));
    }
    EXPECT_EQ(folders.installed, c.installed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Folders, ProgramFolderLayouts,
    ::testing::Values(
        // name, executable's folder, folders with language/, VIREO_HOME, per-user folder, read-only,
        // expected program folder, expected settings folder, installed.
        // A run from the build tree keeps every file beside the program.
        FolderCase{"BuildTree", "build/bin", {"build/bin"}, "", true, false, "build/bin", "build/bin", false},
        // Installed: shipped files from share/vireo, written ones in the per-user folder.
        FolderCase{"InstalledProgram", "usr/bin", {"usr/share/vireo"}, "", true, false, "usr/share/vireo", "USER", true},
        FolderCase{"InstalledHelper", "usr/libexec/vireo", {"usr/share/vireo"}, "", true, false, "usr/share/vireo", "USER", true},
        // Languages beside the program win over an installation around it (a copied folder).
        FolderCase{"CopiedBesideAnInstallation", "usr/bin", {"usr/bin", "usr/share/vireo"}, "", true, false, "usr/bin", "usr/bin", false},
        // A program folder that cannot be written keeps its shipped files there, the rest per user.
        FolderCase{"ReadOnlyProgramFolder", "opt/vireo", {"opt/vireo"}, "", true, true, "opt/vireo", "USER", false},
        // No data anywhere: the executable's folder, as before.
        FolderCase{"NoDataFolder", "bare", {}, "", true, false, "bare", "bare", false},
        // No per-user folder to be told: an installed program writes nowhere else.
        FolderCase{"InstalledWithoutUserFolder", "usr/bin", {"usr/share/vireo"}, "", false, false, "usr/share/vireo", "usr/share/vireo", true},
        // VIREO_HOME overrides everything.
        FolderCase{"HomeOverridesAnInstallation", "usr/bin", {"usr/share/vireo"}, "home", true, false, "home", "home", false},
        FolderCase{"HomeOverridesABuildTree", "build/bin", {"build/bin"}, "home/../home2", true, false, "home2", "home2", false}),
    [](const ::testing::TestParamInfo<FolderCase> &info) { return std::string(info.param.name); });
// clang-format on

namespace {

// Sets or unsets an environment variable for a scope, then puts back what was there.
class EnvironmentValue
{
public:
    EnvironmentValue(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
    {
        m_had = qEnvironmentVariableIsSet(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

// The process's own folders: a language of the user's own is listed after the shipped ones and read
// in place of a shipped file of the same name.
TEST(ProgramFolders, LanguagesAreReadFromTheProgramAndTheUserFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const EnvironmentValue home("VIREO_HOME", QByteArray());
    const EnvironmentValue data("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    const TProgramFolders folders = ProgramFolders();
    const QString userLanguages = dir.path() + QStringLiteral("/vireo/language/");
    ASSERT_EQ(folders.user, dir.path() + QStringLiteral("/vireo/"));
    ASSERT_NE(folders.program, folders.user);
    ASSERT_TRUE(QDir().mkpath(userLanguages));
    for (const char *name : {"Eigen.ini", "English.ini"}) {
        QFile f(userLanguages + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Translation]\n");
    }

    QStringList shipped;
    ListLanguages(folders.program, shipped);
    QStringList all;
    ListAllLanguages(all);
    EXPECT_EQ(all.mid(0, shipped.size()), shipped);
    EXPECT_TRUE(all.contains(QStringLiteral("Eigen")));
    EXPECT_EQ(all.count(QStringLiteral("English")), 1) << "a name in both folders is listed once";
    EXPECT_EQ(LanguageFile(QStringLiteral("Eigen")), userLanguages + QStringLiteral("Eigen.ini"));
    EXPECT_EQ(LanguageFile(QStringLiteral("English")), userLanguages + QStringLiteral("English.ini"));
    EXPECT_EQ(LanguageFile(QStringLiteral("Deutsch")),
              folders.program + QStringLiteral("language/Deutsch.ini"));

    // VIREO_HOME: one folder for everything.
    const EnvironmentValue homeSet("VIREO_HOME", QFile::encodeName(dir.path() + QStringLiteral("/home")));
    EXPECT_EQ(LanguageFile(QStringLiteral("Eigen")), dir.path() + QStringLiteral("/home/language/Eigen.ini"));
    EXPECT_EQ(SettingsFolder(), dir.path() + QStringLiteral("/home/"));
}

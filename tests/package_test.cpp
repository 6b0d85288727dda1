// The Debian package: made by scripts/package.sh from a release build of its own (in the build
// folder), checked by lintian, and unpacked into a scratch root (dpkg -x), where the program
// runs. Skipped, with the reason, where the Debian packaging tools are missing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kAppId = QStringLiteral(TW_APP_ID);

// Result of one child process. exitCode stays -1 after a timeout, a failed start or a crash, so an
// assertion on 0 fails in each of those cases.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Used by gtest to print failure messages. Only the last 4000 bytes of each stream are kept, so a
// long build log shows its tail.
std::ostream& operator<<(std::ostream& os, const Outcome& r)
{
    return os << "status " << r.exitCode << "\nstdout: " << r.out.right(4000).constData()
              << "\nstderr: " << r.err.right(4000).constData();
}

// Blocks until the process ends or timeoutMs passes; the default is 120000 ms, two minutes. Output
// is read only after it has finished.
Outcome run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
            int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(timeoutMs)) {
        // After a kill, the second wait lets the process end before QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        r.err = "timed out or did not start: " + p.errorString().toUtf8();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // A crash counts as -1 even though QProcess still reports an exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

class PackageTest : public ::testing::Test {
protected:
    // Runs once before all tests in the suite, so the expensive package build happens a single
    // time. If any tool is missing it records the reason and returns before building, and SetUp
    // then skips every test with that reason.
    static void SetUpTestSuite()
    {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian", "dpkg"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                s_missing = QStringLiteral("%1 is not installed (scripts/install-deps.sh --test "
                                           "installs it)")
                                .arg(QLatin1String(tool));
                return;
            }
        // The package's own release build, beside the test build (the compiler cache, when
        // the test build uses one, serves it too).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the script's release build into the package build folder instead of the test
        // build.
        env.insert(QStringLiteral("TARNWICK_BUILD_DIR"), QStringLiteral(TW_PACKAGE_BUILD_DIR));
        // The timeout is 3600 * 1000 = 3,600,000 ms, one hour, far above run's two-minute default.
        // The launcher is handed to CMake as a cache definition on the script's command line.
        s_build = run(QStringLiteral("bash"),
                      {QStringLiteral(TW_SOURCE_DIR "/scripts/package.sh"),
                       QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=" TW_COMPILER_LAUNCHER)},
                      env, 3600 * 1000);
        // With architecture amd64 this gives tarnwick_<version>_amd64.deb; trimmed drops dpkg's
        // newline. If dpkg fails, the name lacks the architecture and SetUp's exists check reports
        // it.
        const Outcome arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
        s_deb = QStringLiteral(TW_PACKAGE_BUILD_DIR "/package/tarnwick_" TARNWICK_VERSION "_") +
                QString::fromUtf8(arch.out.trimmed()) + QStringLiteral(".deb");
    }

    // Runs before each test: skips first, then aborts only this test when the build failed or
    // produced no package, showing the build log.
    void SetUp() override
    {
        if (!s_missing.isEmpty())
            GTEST_SKIP() << s_missing.toStdString();
        ASSERT_EQ(s_build.exitCode, 0) << s_build;
        ASSERT_TRUE(QFile::exists(s_deb)) << s_deb.toStdString() << "\n" << s_build;
    }

    // Shared by every test and filled only by SetUpTestSuite.
    static QString s_missing;
    static Outcome s_build;
    static QString s_deb;
};

QString PackageTest::s_missing;
Outcome PackageTest::s_build;
QString PackageTest::s_deb;

TEST_F(PackageTest, NamesItsComputedDependenciesAndHoldsOnlyFilesUnderUsr)
{
    // With no field names given, dpkg-deb prints every control field, one per line.
    const Outcome info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), s_deb});
    ASSERT_EQ(info.exitCode, 0) << info;
    const QString fields = QString::fromUtf8(info.out);
    EXPECT_TRUE(fields.contains(QStringLiteral("Package: tarnwick\n"))) << info;
    EXPECT_TRUE(fields.contains(QStringLiteral("Version: " TARNWICK_VERSION "\n"))) << info;
    EXPECT_TRUE(fields.contains(QStringLiteral("Homepage: " TW_HOMEPAGE "\n"))) << info;
    // Found by dpkg-shlibdeps in the program's own links, with their versions: the toolkit, the
    // web engine, SQLite and the PostgreSQL client library.
    const QString depends =
        QRegularExpression(QStringLiteral("(?m)^Depends: (.*)$")).match(fields).captured(1);
    // Each library must follow the start or ", " and carry a version constraint such as "libpq5
    // (>= 14)". This rules out matching the tail of a longer package name.
    for (const char* library : {"libqt6core6", "libqt6widgets6", "libqt6webenginewidgets6",
                                "libsqlite3-0", "libpq5", "libc6"})
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("(^|, )%1 \\(>= [^)]+\\)").arg(QLatin1String(library)))
                        .match(depends)
                        .hasMatch())
            << library << " in: " << depends.toStdString();

    const Outcome contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), s_deb});
    ASSERT_EQ(contents.exitCode, 0) << contents;
    QStringList paths;
    // Each listing line ends with the member path, such as ./usr/bin/tarnwick; the text after the
    // last space is taken as the path.
    for (const QString& line : QString::fromUtf8(contents.out).split(u'\n', Qt::SkipEmptyParts))
        paths << line.section(u' ', -1).section(QStringLiteral(" -> "), 0, 0);
    // Without this check, an empty listing would pass the loop below vacuously.
    ASSERT_FALSE(paths.isEmpty());
    // The only entries allowed are the archive root "./" and paths under ./usr/.
    for (const QString& path : paths)
        EXPECT_TRUE(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")))
            << path.toStdString();
    for (const QString& file :
         {QStringLiteral("./usr/bin/tarnwick"),
          QStringLiteral("./usr/share/tarnwick/html/start.html"),
          QStringLiteral("./usr/share/applications/") + kAppId + QStringLiteral(".desktop"),
          QStringLiteral("./usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
          QStringLiteral("./usr/share/icons/hicolor/48x48/apps/") + kAppId + QStringLiteral(".png"),
          QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + kAppId +
              QStringLiteral(".svg"),
          QStringLiteral("./usr/share/doc/tarnwick/copyright")})
        EXPECT_TRUE(paths.contains(file)) << file.toStdString() << " in:\n"
                                          << paths.join(u'\n').toStdString();
}

TEST_F(PackageTest, LintianFindsNoError)
{
    // Lintian gets ten minutes (600000 ms). Either a nonzero exit or any line starting with "E: "
    // fails the test; warnings are allowed.
    const Outcome lintian =
        run(QStringLiteral("lintian"), {s_deb}, QProcessEnvironment::systemEnvironment(), 600000);
    EXPECT_EQ(lintian.exitCode, 0) << lintian;
    EXPECT_FALSE(QRegularExpression(QStringLiteral("(?m)^E: "))
                     .match(QString::fromUtf8(lintian.out))
                     .hasMatch())
        << lintian;
}

TEST_F(PackageTest, UnpackedIntoAScratchRootTheStrippedProgramRunsACommand)
{
    // Removed with its contents when the test ends.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const Outcome unpack = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), s_deb, root.path()});
    ASSERT_EQ(unpack.exitCode, 0) << unpack;
    // Hidden is included so a stray dot-file at the top of the root also fails; "usr" must be the
    // only top-level entry.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("usr")});
    const QString program = root.path() + QStringLiteral("/usr/bin/tarnwick");

    // A release build, stripped: no symbol table and no debug information.
    const Outcome sections =
        run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), program});
    ASSERT_EQ(sections.exitCode, 0) << sections;
    EXPECT_FALSE(sections.out.contains(".symtab")) << sections;
    EXPECT_FALSE(sections.out.contains(".debug_")) << sections;
    // 8 << 20 is 8,388,608 bytes, 8 MiB.
    EXPECT_LT(QFileInfo(program).size(), 8 << 20);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removes the display and platform variables so the commands run with no display to connect
    // to.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Points both home variables at a scratch folder, so any settings the program reads or writes
    // stay there.
    env.insert(QStringLiteral("TARNWICK_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    const Outcome version = run(program, {QStringLiteral("--version")}, env);
    EXPECT_EQ(version.exitCode, 0) << version;
    // The whole of stdout must match exactly, trailing newline included.
    EXPECT_EQ(version.out.toStdString(), "Tarnwick " TARNWICK_VERSION "\n");

    // The library is created in the scratch home. add stores the shipped start.html as Start under
    // Pages, and show must print it back byte for byte, so both the installed program and its
    // installed data are exercised.
    const QString library = home.path() + QStringLiteral("/Packaged.mdb");
    const QString page = root.path() + QStringLiteral("/usr/share/tarnwick/html/start.html");
    const Outcome add = run(program,
                            {QStringLiteral("add"), QStringLiteral("--library"), library,
                             QStringLiteral("Pages"), QStringLiteral("Start"), page},
                            env);
    ASSERT_EQ(add.exitCode, 0) << add;
    const Outcome show = run(program,
                             {QStringLiteral("show"), QStringLiteral("--library"), library,
                              QStringLiteral("Pages"), QStringLiteral("Start")},
                             env);
    EXPECT_EQ(show.exitCode, 0) << show;
    QFile shipped(page);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(show.out, shipped.readAll());
}

} // namespace

// The installed program: `cmake --install` into a DESTDIR inside the build folder, the files it
// puts in the standard places, the desktop validators' word on them, and the installed program
// started on a fresh application folder.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <string>

namespace {

// The application id from the build is the base name of the desktop entry, the metainfo file and
// every icon, and the desktop entry's Icon key must equal it.
const QString kAppId = QStringLiteral(TW_APP_ID);

// Files compared as std::string, which the test's messages print as text.
std::string readAll(const QString& path)
{
    // A file that cannot be opened reads as an empty string, so the comparison that uses the
    // result reports the mismatch instead of this helper stopping the test.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// exitCode stays -1 unless the process ran to a normal exit, so a test that expects 0 fails on a
// timeout, a failed start or a crash.
struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
            int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome r;
    // waitForFinished returns false both on a timeout and when the program never started. The
    // child is killed and reaped before returning so the QProcess is not destroyed while it still
    // runs, and err carries the reason.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out or did not start: " + p.errorString().toUtf8();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // After a crash, exitCode() has no meaning, so -1 is kept.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

class InstallTest : public ::testing::Test {
protected:
    // Every test pays for a full install. The ASSERTs in SetUp stop the test before its body runs
    // when the temporary folder or the install fails.
    void SetUp() override
    {
        // Each test installs into a folder of its own: tests run in parallel.
        ASSERT_TRUE(m_dest.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // cmake --install puts DESTDIR in front of each install path, so the files land under the
        // temporary folder and not in the real prefix.
        env.insert(QStringLiteral("DESTDIR"), m_dest.path());
        const Outcome r = run(QStringLiteral(TW_CMAKE),
                              {QStringLiteral("--install"), QStringLiteral(TW_BUILD_DIR)}, env);
        ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    }

    // An installed path: the DESTDIR, the configured prefix, then `rel`.
    QString installed(const QString& rel) const
    {
        // The configured prefix is absolute, so it is joined without a separator. For example, a
        // temporary folder /b/install-test-ab12, prefix /usr and rel share/x give
        // /b/install-test-ab12/usr/share/x. An empty rel gives the prefix folder with a trailing
        // slash, which the listing test uses as its root.
        return m_dest.path() + QStringLiteral(TW_INSTALL_PREFIX) + QLatin1Char('/') + rel;
    }
    QString program() const { return installed(QStringLiteral(TW_BINDIR "/tarnwick")); }
    QString dataDir() const { return installed(QStringLiteral(TW_DATADIR)); }
    QString desktopEntry() const
    {
        return dataDir() + QStringLiteral("/applications/") + kAppId + QStringLiteral(".desktop");
    }
    QString metainfo() const
    {
        return dataDir() + QStringLiteral("/metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
    }
    QString startPage() const { return dataDir() + QStringLiteral("/tarnwick/html/start.html"); }

    // The folder sits inside the build folder with a unique suffix in place of XXXXXX, and it is
    // removed with the fixture.
    QTemporaryDir m_dest{QStringLiteral(TW_BUILD_DIR "/install-test-XXXXXX")};
};

TEST_F(InstallTest, PutsEachFileInItsStandardPlace)
{
    EXPECT_TRUE(QFileInfo(program()).isExecutable()) << program().toStdString();
    EXPECT_EQ(readAll(startPage()), readAll(QStringLiteral(TW_SOURCE_DIR "/data/html/start.html")));
    EXPECT_TRUE(QFileInfo::exists(desktopEntry()));
    EXPECT_TRUE(QFileInfo::exists(metainfo()));
    const QString icons = dataDir() + QStringLiteral("/icons/hicolor/");
    EXPECT_EQ(
        readAll(icons + QStringLiteral("scalable/apps/") + kAppId + QStringLiteral(".svg")),
        readAll(QStringLiteral(TW_SOURCE_DIR "/data/icons/") + kAppId + QStringLiteral(".svg")));
    // Each fixed size must exist as a PNG of exactly that many pixels on a side.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png =
            icons + QStringLiteral("%1x%1/apps/").arg(size) + kAppId + QStringLiteral(".png");
        const QImage image(png);
        EXPECT_EQ(image.size(), QSize(size, size)) << png.toStdString();
        // Drawn, not blank: the middle of the icon is the book's opaque cover.
        if (!image.isNull()) {
            // Checked only when the image loaded: a missing file already fails the size check
            // above, and pixel() on a null image has nothing to read.
            EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << png.toStdString();
        }
    }
    // These files and nothing else: no test, library or header of the build.
    QStringList expected = {QStringLiteral(TW_BINDIR "/tarnwick"),
                            QStringLiteral(TW_DATADIR "/tarnwick/html/start.html"),
                            QStringLiteral(TW_DATADIR "/applications/") + kAppId + ".desktop",
                            QStringLiteral(TW_DATADIR "/metainfo/") + kAppId + ".metainfo.xml",
                            QStringLiteral(TW_DATADIR "/icons/hicolor/scalable/apps/") + kAppId +
                                ".svg",
                            QStringLiteral(TW_DATADIR "/doc/tarnwick/copyright"),
                            QStringLiteral(TW_DATADIR "/doc/tarnwick/changelog.gz")};
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral(TW_DATADIR "/icons/hicolor/%1x%1/apps/").arg(size) + kAppId +
                        ".png";
    QStringList found;
    const QDir prefix(installed(QString()));
    // Walks every file below the prefix, at any depth, and records its path relative to the prefix
    // so it can be compared with the expected list.
    for (QDirIterator it(prefix.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        found << prefix.relativeFilePath(it.next());
    expected.sort();
    found.sort();
    // Both lists are sorted and joined by newlines, so a mismatch prints the two whole listings as
    // readable text, not just the first differing element.
    EXPECT_EQ(found.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheValidators)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString desktopValidate = QStandardPaths::findExecutable("desktop-file-validate");
    const QString appstream = QStandardPaths::findExecutable("appstreamcli");
    ASSERT_FALSE(desktopValidate.isEmpty()) << "desktop-file-utils is not installed";
    ASSERT_FALSE(appstream.isEmpty()) << "appstream is not installed";

    const Outcome desktop = run(desktopValidate, {desktopEntry()}, env);
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out.constData() << desktop.err.constData();
    // Warnings and hints are printed with status 0: there must be none either.
    EXPECT_EQ((desktop.out + desktop.err).toStdString(), "");

    // --no-net keeps the validation to checks that need no network.
    const Outcome meta = run(appstream, {"validate", "--no-net", metainfo()}, env);
    EXPECT_EQ(meta.exitCode, 0) << meta.out.constData() << meta.err.constData();

    // What the validators do not check: the entry starts the installed program and shows an
    // installed icon, and the metainfo names this entry and this version.
    QSettings entry(desktopEntry(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    // The Exec value is appended to the installed binary folder. This holds only when Exec is the
    // bare program name, with no arguments and no path of its own.
    EXPECT_TRUE(QFileInfo::exists(
        installed(QStringLiteral(TW_BINDIR "/") + entry.value(QStringLiteral("Exec")).toString())));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), kAppId);
    const QString xml = QString::fromStdString(readAll(metainfo()));
    EXPECT_TRUE(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">") + kAppId +
                             QStringLiteral(".desktop</launchable>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<release version=\"" TARNWICK_VERSION "\"")));
    // A home page, and a screenshot that the repository serves from its own tree: a real
    // picture of the window of a size a software centre can show.
    EXPECT_TRUE(xml.contains(QStringLiteral("<url type=\"homepage\">" TW_HOMEPAGE "</url>")))
        << xml.toStdString();
    // Captures the first source image address on its line. An empty capture then fails the
    // startsWith check below, because served is never empty.
    const QString shot = QRegularExpression(QStringLiteral("<image type=\"source\">(.*)</image>"))
                             .match(xml)
                             .captured(1);
    const QString served = QStringLiteral(TW_HOMEPAGE)
                               .replace(QStringLiteral("https://github.com/"),
                                        QStringLiteral("https://raw.githubusercontent.com/")) +
                           QStringLiteral("/main/");
    ASSERT_TRUE(shot.startsWith(served)) << xml.toStdString();
    const QImage image(QStringLiteral(TW_SOURCE_DIR "/") + shot.mid(served.size()));
    ASSERT_FALSE(image.isNull()) << shot.toStdString();
    EXPECT_GE(image.width(), 1000);
    EXPECT_GE(image.height(), 600);
    EXPECT_FALSE(image.hasAlphaChannel()) << "a screenshot of a screen is opaque";
}

TEST_F(InstallTest, VersionAndHelpNeedNoDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables and no platform override, any attempt to open a window would fail
    // the run.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    const Outcome version = run(program(), {QStringLiteral("--version")}, env);
    EXPECT_EQ(version.exitCode, 0) << version.err.constData();
    EXPECT_EQ(version.out.toStdString(), "Tarnwick " TARNWICK_VERSION "\n");

    const Outcome help = run(program(), {QStringLiteral("--help")}, env);
    EXPECT_EQ(help.exitCode, 0) << help.err.constData();
    EXPECT_TRUE(help.out.contains("--version")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("--project")) << help.out.constData();
    EXPECT_TRUE(help.out.contains("rename-group")) << help.out.constData();

    // The installed program's commands work on a library with no display either.
    QTemporaryDir home;
    const QString library = home.path() + QStringLiteral("/Installed.mdb");
    // Both variables point at the temporary folder, so the commands work on this test's folders
    // and not on the user's.
    env.insert(QStringLiteral("TARNWICK_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    // An installed HTML file serves as the entry's code file, so the command reads a file that the
    // install itself provides.
    const Outcome add = run(program(),
                            {QStringLiteral("add"), QStringLiteral("--library"), library,
                             QStringLiteral("G"), QStringLiteral("E"), startPage()},
                            env);
    EXPECT_EQ(add.exitCode, 0) << add.err.constData();
    const Outcome list = run(program(), {QStringLiteral("list"), QStringLiteral("G"),
                                         QStringLiteral("--library"), library},
                             env);
    EXPECT_EQ(list.exitCode, 0) << list.err.constData();
    // The listing prints one line per entry, and the only entry is E.
    EXPECT_EQ(list.out.toStdString(), "E\n");
}

TEST_F(InstallTest, InstalledProgramComesUpWithTheInstalledStartPage)
{
    // Marked, so the copy in the application folder can only have come from the install.
    {
        // Append mode keeps the shipped content and adds the marker. The inner block closes the
        // file before it is read back below.
        QFile page(startPage());
        ASSERT_TRUE(page.open(QIODevice::Append));
        page.write("<!-- the installed copy -->\n");
    }
    const std::string shipped = readAll(startPage());
    // The title is taken from the marked copy; the expected standard output below must contain it.
    const QString title = QRegularExpression(QStringLiteral("<title>(.*)</title>"))
                              .match(QString::fromStdString(shipped))
                              .captured(1);
    ASSERT_FALSE(title.isEmpty());

    QTemporaryDir home;
    QTemporaryDir config;
    ASSERT_TRUE(home.isValid() && config.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The run asks the program to quit once the page is shown. The long timeout gives an offscreen
    // start room to finish.
    env.insert(QStringLiteral("TARNWICK_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    const Outcome r = run(program(), {}, env, 180000);
    ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();

    const QString startCopy = home.path() + QStringLiteral("/html/start.html");
    // The application folder's copy must match the marked file byte for byte, which shows it was
    // copied from the install and not from the source tree.
    EXPECT_EQ(readAll(startCopy), shipped);
    // The tree is painted first, then the start page.
    const QString line = QStringLiteral("Tarnwick tree painted\nTarnwick shown: ") +
                         QUrl::fromLocalFile(startCopy).toString() + QLatin1Char(' ') + title +
                         QLatin1Char('\n');
    EXPECT_EQ(r.out.toStdString(), line.toStdString());
    // The library file must now exist in the fresh application folder after the first start.
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/Code.mdb")));
}

} // namespace

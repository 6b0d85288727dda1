// Eight copies of the window working on one library at once, each a real process (a lock
// peer) in multi-user mode: in a loop for a while, each selects entries (also one that all of
// them share, so that they meet each other's locks), edits, creates and deletes entries of its
// own group. At the end every copy must have shown no message at all, and the library must
// hold exactly what each copy did: its entries, each with the code typed into it.
//
//   soak_bench LIBRARY [SECONDS] [COPIES]   LIBRARY: a file path, or the URI of an empty
//                                            database on a server; 60 seconds, 8 copies

#include "lockpeer_client.h"
#include "settings.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace tw;

namespace {

struct Copy {
    std::unique_ptr<test::LockPeer> peer;
    QString group;
    std::map<QString, QString> expected; // entry name -> code
    int next = 0;
    int selects = 0, edits = 0, creates = 0, deletes = 0;
    std::vector<double> ms;
    QString lastMessage;
};

const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete");

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: soak_bench LIBRARY [SECONDS] [COPIES]\n");
        return 2;
    }
    const QString library = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
    const int copies = argc > 3 ? std::max(1, atoi(argv[3])) : 8;
    test::TempHome home;

    std::vector<test::Row> rows{{"Shared", "common", QStringLiteral("' everybody's"), {}, {}}};
    std::vector<Copy> all(copies);
    for (int c = 0; c < copies; ++c) {
        all[c].group = QStringLiteral("Copy %1").arg(c);
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("E%1").arg(all[c].next++);
            const QString code = QStringLiteral("' %1 of %2").arg(name, all[c].group);
            rows.push_back({all[c].group, name, code, {}, {}});
            all[c].expected[name] = code;
        }
    }
    test::makeLibrary(library, rows);
    for (auto& c : all) {
        c.peer = std::make_unique<test::LockPeer>(library);
        if (!c.peer->ready()) {
            std::fprintf(stderr, "a copy did not start: %s\n", qPrintable(c.peer->error()));
            return 1;
        }
    }
    std::printf("%d copies on %s for %d s\n", copies, qPrintable(library), seconds);

    // Round robin: each copy gets one step in turn; a step is sent to all copies first and the
    // answers read after, so that the copies work at the same time.
    QRandomGenerator random(20261213);
    QElapsedTimer clock;
    clock.start();
    int failures = 0;
    while (clock.elapsed() < seconds * 1000LL && failures == 0) {
        std::vector<QStringList> steps(copies);
        for (int k = 0; k < copies; ++k) {
            Copy& c = all[k];
            const QString key = QStringLiteral("Group") + c.group;
            const int what = random.bounded(10);
            std::vector<QString> names;
            for (const auto& [name, code] : c.expected)
                names.push_back(name);
            if (what < 2) { // select the shared entry (held by another copy, perhaps)
                steps[k] << QStringLiteral("click Sharedcommon") << QStringLiteral("click ") + key;
                ++c.selects;
            } else if (what < 6 && !names.empty()) { // select and edit one of its own
                const QString name = names[random.bounded(int(names.size()))];
                const QString typed = QStringLiteral("+%1").arg(random.bounded(1000));
                steps[k] << QStringLiteral("click ") + c.group + name
                         << QStringLiteral("type ") + typed << QStringLiteral("click ") + key;
                c.expected[name] += typed;
                ++c.edits;
            } else if (what < 8 || names.size() < 2) { // create one, with code typed into it
                const QString name = QStringLiteral("E%1").arg(c.next++);
                const QString code = QStringLiteral("' new %1").arg(name);
                steps[k] << QStringLiteral("click ") + key << QStringLiteral("new ") + name
                         << QStringLiteral("type ") + code << QStringLiteral("click ") + key;
                c.expected[name] = code;
                ++c.creates;
            } else { // delete one
                const QString name = names[random.bounded(int(names.size()))];
                steps[k] << QStringLiteral("click ") + c.group + name
                         << QStringLiteral("delete YES");
                c.expected.erase(name);
                ++c.deletes;
            }
        }
        const size_t longest =
            std::max_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
                return a.size() < b.size();
            })->size();
        for (size_t i = 0; i < longest; ++i) {
            QElapsedTimer t;
            t.start();
            for (int k = 0; k < copies; ++k)
                if (i < size_t(steps[k].size()))
                    all[k].peer->post(steps[k][int(i)]);
            for (int k = 0; k < copies; ++k)
                if (i < size_t(steps[k].size())) {
                    const QString answer = all[k].peer->reply(60000);
                    if (!answer.startsWith(QStringLiteral("ok"))) {
                        std::fprintf(stderr, "copy %d: %s -> %s\n", k,
                                     qPrintable(steps[k][int(i)]), qPrintable(answer));
                        ++failures;
                    }
                }
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // Any message box but the delete's own question is an error.
            for (int k = 0; k < copies; ++k)
                if (i < size_t(steps[k].size())) {
                    all[k].ms.push_back(ms);
                    const QString said = all[k].peer->lastMessage();
                    if (said != all[k].lastMessage && !said.startsWith(kDeleteQuestion)) {
                        std::fprintf(stderr, "copy %d after %s showed: %s\n", k,
                                     qPrintable(steps[k][int(i)]), qPrintable(said));
                        ++failures;
                    }
                    all[k].lastMessage = said;
                }
        }
    }

    // The copies leave; the library holds what they did.
    for (int k = 0; k < copies; ++k)
        all[k].peer->quit();
    int wrong = 0, selects = 0, edits = 0, creates = 0, deletes = 0;
    std::vector<double> ms;
    for (const Copy& c : all) {
        selects += c.selects;
        edits += c.edits;
        creates += c.creates;
        deletes += c.deletes;
        ms.insert(ms.end(), c.ms.begin(), c.ms.end());
        QStringList have;
        for (const QString& e : test::libraryEntries(library))
            if (e.section(QLatin1Char('|'), 0, 0) == c.group)
                have << e.section(QLatin1Char('|'), 1);
        QStringList want;
        for (const auto& [name, code] : c.expected) {
            want << name;
            const QString stored = test::libraryField(library, c.group, name, QStringLiteral("Code")).toString();
            if (stored != code) {
                std::fprintf(stderr, "%s / %s: stored \"%s\", expected \"%s\"\n",
                             qPrintable(c.group), qPrintable(name), qPrintable(stored),
                             qPrintable(code));
                ++wrong;
            }
        }
        have.sort();
        want.sort();
        if (have != want) {
            std::fprintf(stderr, "%s holds [%s], expected [%s]\n", qPrintable(c.group),
                         qPrintable(have.join(QLatin1Char(','))),
                         qPrintable(want.join(QLatin1Char(','))));
            ++wrong;
        }
    }
    const int users = test::userRows(library);
    std::printf("%d steps in %.0f s: %d selects of the shared entry, %d edits, %d creates, %d "
                "deletes; a step on all copies at once: median %.1f ms\n",
                selects + edits + creates + deletes, clock.elapsed() / 1000.0, selects, edits,
                creates, deletes, median(ms));
    std::printf("failed answers or messages: %d; entries not as done: %d; user rows left: %d\n",
                failures, wrong, users);
    return failures == 0 && wrong == 0 && users == 0 ? 0 : 1;
}

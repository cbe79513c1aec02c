/*
 * Checks the XML loader and the element helpers: decoding a windows-1251 file, walking children of
 * one name, failures returned as error values, refusal of files that are too large or are not
 * regular files, and numeric attributes written with either decimal separator. LoadXmlFile returns
 * a TXmlLoadResult, whose ok() and error are checked and whose doc feeds FirstChildNamed,
 * ForEachChildNamed, AttrText, AttrFloat and AttrInt. The attribute readers report doubtful values
 * to the process-wide log sink, which TLines replaces for the length of a scope.
 */
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/paths.h"
#include "config/eventsink.h"
#include "config/xml_doc.h"

TEST(Xml, ReadsCp1251AndWalksSiblingsOfOneName)
{
    // ToCp1251 makes the file really hold single-byte Cyrillic, so the test expects the loader to
    // follow the encoding declared in the header.
    const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root><title>")
                           + ToCp1251(QStringLiteral("Фабрика №1"))
                           + "</title><floor n=\"1\"/><other/><floor n=\"2\"/><Floor n=\"x\"/><floor/></root>";
    QTemporaryDir dir;
    QFile f(dir.filePath("p.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // Windows separators are accepted.
    const TXmlLoadResult r = LoadXmlFile(QString(dir.path() + "\\p.xml").replace('/', '\\').replace(0, 1, "/"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QDomElement root = r.doc.documentElement();
    EXPECT_EQ(ElementText(FirstChildNamed(root, "title")), QStringLiteral("Фабрика №1"));
    QStringList seen;
    ForEachChildNamed(root, "floor", [&](const QDomElement& e) { seen << AttrText(e, "n"); });
    // Matching is case-sensitive and skips other names, so Floor and other are left out. A floor
    // without n still appears, as an empty string.
    EXPECT_EQ(seen, QStringList({"1", "2", ""}));
    EXPECT_TRUE(FirstChildNamed(root, "missing").isNull());
    // A null element yields an empty string instead of failing.
    EXPECT_EQ(AttrText(QDomElement(), "n"), QString());
}

TEST(Xml, FailuresAreErrorValues)
{
    EXPECT_FALSE(LoadXmlFile("/nonexistent/project.xml").ok());
    const auto bad = LoadXmlText("<root><a></root>");
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(bad.error.isEmpty());
    // Empty text is a parse failure, while a document that declares UTF-8 and holds non-ASCII
    // bytes loads.
    EXPECT_FALSE(LoadXmlText("").ok());
    EXPECT_TRUE(LoadXmlText("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xd0\x96</r>").ok());
}

TEST(Xml, OversizedFilesAndPipesAreRefusedUnread)
{
    QTemporaryDir dir;
    // A valid document just past the limit (a comment pads it): refused with
    // the reason, never parsed; one just within it is read.
    const QByteArray head = "<?xml version=\"1.0\"?><root/><!--";
    // Builds exactly total bytes: the head, then filler, then the three-byte comment close, so the
    // document stays well-formed. At kMaxXmlFileBytes it loads; one byte more is refused.
    const auto padded = [&](qint64 total) {
        QByteArray b = head;
        b.append(QByteArray(total - head.size() - 3, 'x'));
        b.append("-->");
        return b;
    };
    struct TCase {
        const char* name;
        qint64 bytes;
        bool ok;
    } cases[] = {{"within.xml", kMaxXmlFileBytes, true}, {"over.xml", kMaxXmlFileBytes + 1, false}};
    for (const TCase& c : cases) {
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(padded(c.bytes));
        f.close();
        const TXmlLoadResult r = LoadXmlFile(f.fileName());
        EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << r.error.toStdString();
        if (!c.ok) {
            EXPECT_TRUE(r.error.contains(QStringLiteral("слишком велик"))) << r.error.toStdString();
        }
    }
    // A pipe in the project's place would block a reader for good.
    const QString fifo = dir.filePath("project.xml");
    // A named pipe has no writer, so reading it would wait; the test expects the loader to report
    // that it is not a regular file.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const TXmlLoadResult r = LoadXmlFile(fifo);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QStringLiteral("не является обычным файлом"))) << r.error.toStdString();
}

namespace {
// Installs itself as the log sink while it lives and puts the previous sink back when destroyed,
// so a test can count and search every logged line.
class TLines : public ILogSink {
public:
    TLines() : previous_(LogSink()) { SetLogSink(this); }
    ~TLines() override { SetLogSink(previous_); }
    void Add(const QString& text) override { lines << text; }
    QStringList lines;

private:
    ILogSink* previous_;
};
}  // namespace

TEST(Xml, NumbersOfDescriptionFilesWithEitherSeparatorOrNone)
{
    // The emulator's values of one terminal, as a plant engineer types them.
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project>\n"
        "<float id=\"1\" nom=\"2.5\"/>\n"
        "<float id=\"0\" nom=\"4,5\" min=\"0.5\" max=\"много\" period=\"1000\" dir=\"2,5\"/>\n"
        "<float id=\"0\" nom=\"\" max=\"1.2.3\"/>\n"
        "</project>\n";
    // element indexes the float elements in file order, and def is the default passed to
    // AttrFloat. The ru and c results are equal because the other separator is read as a fallback;
    // "много", an empty value and "1.2.3" all give the default.
    struct Reading {
        int element;
        const char* name;
        double def;
        double ru, c;  // under Russian and under C settings
    } const readings[] = {
        {0, "nom", 0, 2.5, 2.5}, {1, "nom", 5, 4.5, 4.5}, {1, "min", 0, 0.5, 0.5},
        {1, "max", 10, 10, 10},  {2, "nom", 5, 5, 5},     {2, "max", 10, 10, 10},
    };
    const QLocale before;
    QTemporaryDir dir;
    for (const bool russian : {true, false}) {
        QLocale::setDefault(russian ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale::c());
        SCOPED_TRACE(russian ? "ru" : "C");
        // A file of its own per setting: each is noticed once.
        const QString path = dir.filePath(russian ? "ru.xml" : "c.xml");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        TLines log;
        for (int pass = 0; pass < 2; ++pass) {  // a second reader of the same file logs nothing new
            const TXmlLoadResult r = LoadXmlFile(path);
            ASSERT_TRUE(r.ok());
            // SourceFileOf gives the path the document was loaded from, which the log lines quote.
            EXPECT_EQ(SourceFileOf(r.doc.documentElement()), path);
            QList<QDomElement> floats;
            ForEachChildNamed(r.doc.documentElement(), "float", [&](const QDomElement& e) { floats << e; });
            ASSERT_EQ(floats.size(), 3);
            for (const Reading& g : readings)
                EXPECT_EQ(AttrFloat(floats[g.element], g.name, g.def), russian ? g.ru : g.c)
                    << g.element << " " << g.name;
            // Integers: a decimal is no integer.
            EXPECT_EQ(AttrInt(floats[1], "period", 500), 1000);
            // "2,5" is a decimal, so AttrInt returns the default 4.
            EXPECT_EQ(AttrInt(floats[1], "dir", 4), 4);
            EXPECT_EQ(AttrInt(floats[0], "dir", 4), 4);  // absent
        }
        // One line for the first value with the other separator, one for the
        // first value that is no number; each names the file, the element,
        // the attribute and the line.
        ASSERT_EQ(log.lines.size(), 2) << log.lines.join('\n').toStdString();
        const QString other = russian ? QStringLiteral("\"2.5\"") : QStringLiteral("\"4,5\"");
        const QString otherAt = russian ? QStringLiteral("элемент float, атрибут nom, строка 3")
                                        : QStringLiteral("элемент float, атрибут nom, строка 4");
        const QString& separatorLine = log.lines[0].contains(other) ? log.lines[0] : log.lines[1];
        const QString& garbageLine = log.lines[0].contains(other) ? log.lines[1] : log.lines[0];
        EXPECT_TRUE(separatorLine.startsWith(path + QStringLiteral(": "))) << separatorLine.toStdString();
        EXPECT_TRUE(separatorLine.contains(otherAt)) << separatorLine.toStdString();
        EXPECT_TRUE(separatorLine.contains(other)) << separatorLine.toStdString();
        EXPECT_TRUE(garbageLine.contains(path + QStringLiteral(": элемент float, атрибут max, строка 4")))
            << garbageLine.toStdString();
        EXPECT_TRUE(garbageLine.contains(QStringLiteral("\"много\" не число, взято значение по умолчанию 10")))
            << garbageLine.toStdString();
    }
    // Restores the default locale saved before the loop.
    QLocale::setDefault(before);
}

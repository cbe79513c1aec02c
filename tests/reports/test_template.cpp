// The template processor and the shared report texts (no database).
#include <gtest/gtest.h>

#include "config/datetime.h"
#include "config/formatter.h"
#include "config/paths.h"
#include "reports/report_format.h"
#include "reports/template_processor.h"

namespace {
// Shows every tag with its parameters: [name|p1|p2].
QString echo(const QString& name, const QStringList& params)
{
    QString t = u'[' + name;
    for (const QString& p : params)
        t += u'|' + p;
    return t + u']';
}

QByteArray run(const QByteArray& t) { return ProduceContent(t, echo); }
}  // namespace

// A "<" not followed by "#" is plain text. Quotes around a value are removed, and while open they
// hide blanks and ">". Runs of blanks, tabs and line breaks separate parameters. From an unclosed
// tag or quote on, the rest is copied unchanged.
TEST(TemplateProcessor, ReplacesTagsAndCopiesEverythingElse)
{
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"no tags", "<html><body>a < b # c <p># </body></html>\r\n", "<html><body>a < b # c <p># </body></html>\r\n"},
        {"tag at start and end", "<#a>mid<#b>", "[a]mid[b]"},
        {"only a tag", "<#plant_name>", "[plant_name]"},
        {"bare and valued parameters", "<#consolidated LINKERR STOPPED prec=1>", "[consolidated|LINKERR|STOPPED|prec=1]"},
        {"quoted value with blanks", "<#t EMPTYCOL=\"a b  c\" x>", "[t|EMPTYCOL=a b  c|x]"},
        {"quoted value holding '>'", "<#t format=\"a>b\">!", "[t|format=a>b]!"},
        {"empty quoted value", "<#t EMPTYCOL=\"\" EMPTYCOL=>", "[t|EMPTYCOL=|EMPTYCOL=]"},
        {"several blanks, tabs and line breaks", "<#t\t a \r\n b >", "[t|a|b]"},
        {"empty name", "x<#>y", "x[]y"},
        {"adjacent tags", "<#a><#b>", "[a][b]"},
        {"unterminated tag is copied", "x<#a b c", "x<#a b c"},
        {"unterminated quote is copied", "x<#a f=\"b> <#c>", "x<#a f=\"b> <#c>"},
        {"tag before an unterminated one", "<#a>x<#b", "[a]x<#b"},
        {"'<#' at the very end", "text<#", "text<#"},
        {"'<' at the very end", "text<", "text<"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.in), c.out) << c.name;
}

TEST(TemplateProcessor, KeepsSingleByteTextAndEncodesReplacements)
{
    // Every byte value outside tags survives, including ones cp1251 leaves undefined.
    QByteArray all;
    // The byte "<" is left out, since it could start a tag. Byte 0 is left out as well.
    for (int b = 1; b < 256; ++b) {
        if (b != '<')
            all.append(char(b));
    }
    EXPECT_EQ(run(all), all);

    // Names and values arrive decoded; the replacement goes out in cp1251.
    const QByteArray tmpl = ToCp1251(QStringLiteral("Отчёт: <#t EMPTYCOL=\"Масса, т\">."));
    // The callback sees the name and the parameters decoded, and its result is encoded back into
    // cp1251 in place of the tag.
    const QByteArray out = ProduceContent(tmpl, [](const QString& name, const QStringList& params) {
        return name == u"t" && params == QStringList{QStringLiteral("EMPTYCOL=Масса, т")} ? QStringLiteral("Итого №1")
                                                                                            : QStringLiteral("?");
    });
    EXPECT_EQ(out, ToCp1251(QStringLiteral("Отчёт: Итого №1.")));
}

// The name ends at the first "=", and the value is all the rest, so later "=" signs stay in the
// value. Without "=", the value is empty.
TEST(TemplateProcessor, ParameterNameAndValue)
{
    EXPECT_EQ(TagParamName(QStringLiteral("prec=2")), u"prec");
    EXPECT_EQ(TagParamValue(QStringLiteral("prec=2")), u"2");
    EXPECT_EQ(TagParamName(QStringLiteral("EMPTYCOL=a=b")), u"EMPTYCOL");
    EXPECT_EQ(TagParamValue(QStringLiteral("EMPTYCOL=a=b")), u"a=b");
    EXPECT_EQ(TagParamName(QStringLiteral("nohours")), u"nohours");
    EXPECT_EQ(TagParamValue(QStringLiteral("nohours")), u"");
}

TEST(ReportFormat, DateTimePictures)
{
    struct Case {
        const char16_t* picture;
        TDateTime dt;
        const char16_t* text;
    };
    const TDateTime t = EncodeDateTime(2010, 3, 5, 8, 7, 9);
    // A zero TDateTime is expected to print as 30 Dec 1899. In "hh:mm dd.mm", the "mm" after "hh:"
    // means minutes and the second one means months. Upper-case pictures work the same. Single
    // letters are copied as they stand.
    const Case cases[] = {
        {u"dd mmm yyyy", 0.0, u"30 дек 1899"},
        {u"dd mmm yyyy hh:nn", t, u"05 мар 2010 08:07"},
        {u"dd mmmm yyyy", t, u"05 марта 2010"},
        {u"mmmm yyyy", t, u"март 2010"},
        {u"mmm yyyy", EncodeDateTime(2011, 5, 1), u"май 2011"},
        {u"dd.mm.yy hhч", t, u"05.03.10 08ч"},
        {u"hh:mm dd.mm", t, u"08:07 05.03"},
        {u"yyyy-mm-dd hh:nn:ss", t, u"2010-03-05 08:07:09"},
        {u"DD.MM.YYYY", t, u"05.03.2010"},
        {u"d m y h", t, u"d m y h"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatReportDateTime(QString::fromUtf16(c.picture), c.dt), QString::fromUtf16(c.text))
            << QString::fromUtf16(c.picture).toStdString();
    EXPECT_EQ(SqlDateTimeLiteral(EncodeDateTime(2010, 3, 1, 8)), QStringLiteral("'2010-03-01 08:00:00'"));
}

TEST(ReportFormat, StoppedTimeAndNumberFormats)
{
    // The time is in seconds: 3725 = 1 h, 2 min and 5 s. Hours go past 24 without wrapping.
    EXPECT_EQ(StoppedTimeText(0), u"00:00:00");
    EXPECT_EQ(StoppedTimeText(3725), u"01:02:05");
    EXPECT_EQ(StoppedTimeText(25 * 3600), u"25:00:00");  // hours are not wrapped

    struct Case {
        QStringList params;
        const char* format;
    };
    // The default is three decimals. A prec value that is not a number falls back to that default.
    // The last prec given wins, and "Prec" in another case is ignored.
    const Case cases[] = {
        {{}, "%.3f"},
        {{QStringLiteral("prec=0")}, "%.0f"},
        {{QStringLiteral("prec=5"), QStringLiteral("LINKERR")}, "%.5f"},
        {{QStringLiteral("prec=x")}, "%.3f"},
        {{QStringLiteral("prec=1"), QStringLiteral("prec=2")}, "%.2f"},
        {{QStringLiteral("Prec=1")}, "%.3f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TagNumberFormat(c.params), QString::fromLatin1(c.format)) << c.params.join(u' ').toStdString();

    EXPECT_EQ(FormatMass(QStringLiteral("%.3f"), 0.0), u"0.000");
    EXPECT_EQ(FormatMass(QStringLiteral("%.1f т"), 12.25f), QStringLiteral("12.2 т"));
    // A format that does not hold one floating conversion shows its marker, never garbage.
    EXPECT_EQ(FormatMass(QStringLiteral("%s"), 1.0), FormatMisfitText(QStringLiteral("%s")));
    // A precision of 100 is shown by the misfit marker, like a format with no floating conversion.
    EXPECT_EQ(FormatMass(QStringLiteral("%.100f"), 1.0), FormatMisfitText(QStringLiteral("%.100f")));
}

/*
 * Tests the helpers that turn chart values and times into label and read-out texts, and the
 * project reader that builds the floor and conveyor tree and each conveyor's chart settings from
 * an XML description. The formatting tests fix the output under a comma decimal separator and
 * Russian month abbreviations. The project tests parse one embedded description and build the tree
 * for both chart kinds. They then read settings from the elements kept in the hourly tree's nodes,
 * so they rely on the tree keeping the conveyors in document order.
 */
#include <gtest/gtest.h>

#include "config/xml_doc.h"
#include "viewers/charts/chart_project.h"
#include "viewers/charts/chart_texts.h"

TEST(ChartTexts, ValuesInPicturesAndCheckedPrintfFormats)
{
    // A "0.###" picture drops the unused optional digits and writes a comma: 12.5 becomes "12,5".
    EXPECT_EQ(FormatChartValue(QStringLiteral("0.###"), 12.5), QStringLiteral("12,5"));
    // With an empty format, a whole value prints with no decimal part at all.
    EXPECT_EQ(FormatChartValue(QString(), 3), QStringLiteral("3"));
    // Two required decimals round 1234.567 up to "1234,57", and no thousands separator is
    // inserted.
    EXPECT_EQ(FormatChartValue(QStringLiteral("0.00"), 1234.567), QStringLiteral("1234,57"));
    // A printf-style format also ends up with the comma: "%.1f" turns 2.26 into "2,3".
    EXPECT_EQ(FormatChartValue(QStringLiteral("%.1f"), 2.26), QStringLiteral("2,3"));
    // A format that does not fit its value never reaches printf.
    EXPECT_FALSE(FormatChartValue(QStringLiteral("%s%n"), 1).contains(QStringLiteral("1")));
}

TEST(ChartTexts, LabelsAndReadOuts)
{
    const TDateTime dt = EncodeDateTime(2024, 3, 5, 7, 9);
    // The unit is glued to the number with no space between them.
    EXPECT_EQ(ScaleLabelText(250, QStringLiteral("т")), QStringLiteral("250т"));
    // 0.1 * 7 is not exactly 0.7 in binary floating point, yet the label still reads "0,7".
    EXPECT_EQ(ScaleLabelText(0.1 * 7, QString()), QStringLiteral("0,7"));
    // Day labels carry one space of padding on each side and a lower-case month abbreviation.
    EXPECT_EQ(DayLabelText(dt), QStringLiteral(" 05 мар 2024 "));
    EXPECT_EQ(MinuteLabelText(dt), QStringLiteral(" 05 мар 2024 07:09 "));
    // The hourly read-out has two lines: day, month and hour with "ч", then the value in its
    // picture and the unit after a space. With "0.#", 12.25 shows as "12,3".
    EXPECT_EQ(HourlyCursorText(dt, 12.25, QStringLiteral("0.#"), QStringLiteral("т")),
              QStringLiteral("05мар 07ч\n12,3 т"));
    // The per-minute read-out fits on one line: full date and time, a dash, then the value and
    // unit.
    EXPECT_EQ(MinuteCursorText(dt, 3, QStringLiteral("0.###"), QStringLiteral("т/ч")),
              QStringLiteral("05.03.2024 07:09 - 3 т/ч"));
    EXPECT_EQ(GridDateTimeText(dt), QStringLiteral("05.03.2024 07:09"));
}

namespace {
// Parses the XML text and reports the loader's error message as the failure text. The document is
// returned even when loading failed.
QDomDocument Project(const char* xml)
{
    TXmlLoadResult r = LoadXmlText(QByteArray(xml));
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return r.doc;
}

// The first floor holds a titled conveyor with both data and chart elements, a summator, a
// conveyor whose usd is not a number, and one with usd 129. The untitled second floor has one
// conveyor with only a chart element.
const char* const kProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<project><title>Фабрика</title><plant>
  <floor><title>Дробление</title>
    <conveyer><title>К-1</title><data usd="0" dev="1" koeff="2" max="80" dim="т" format="0.0"/>
      <chart koeff="0.5" max="12" dim="т/ч"/></conveyer>
    <summator><title>Итого</title></summator>
    <conveyer><data usd="x"/></conveyer>
    <conveyer><data usd="129" dev="1"/></conveyer>
  </floor>
  <floor>
    <conveyer><chart/></conveyer>
  </floor>
</plant></project>)";
}  // namespace

TEST(ChartProject, TreeOfFloorsAndConveyors)
{
    const QDomDocument doc = Project(kProject);
    const TChartTree hourly = BuildChartTree(doc, TChartKind::Hourly);
    EXPECT_EQ(hourly.plantTitle, QStringLiteral("Фабрика"));
    ASSERT_EQ(hourly.floors.size(), 2u);
    EXPECT_EQ(hourly.floors[0].caption, QStringLiteral("Дробление"));
    ASSERT_EQ(hourly.floors[0].conveyors.size(), 3u);  // the summator is neither shown nor counted
    EXPECT_EQ(hourly.floors[0].conveyors[0].caption, QStringLiteral("К-1"));
    // An untitled conveyor is named from its floor and position: the second conveyor on floor 1 is
    // "Объект 1-2", because the summator does not take a position.
    EXPECT_EQ(hourly.floors[0].conveyors[1].caption, QStringLiteral("Объект 1-2"));
    // An untitled floor gets a caption from its position.
    EXPECT_EQ(hourly.floors[1].caption, QStringLiteral("Цех 2"));
    EXPECT_EQ(hourly.floors[1].conveyors[0].caption, QStringLiteral("Объект 2-1"));

    const TChartTree perMinute = BuildChartTree(doc, TChartKind::PerMinute);
    ASSERT_EQ(perMinute.floors.size(), 2u);
    // The first floor is still listed for the per-minute kind, but only K-1 is kept in it.
    ASSERT_EQ(perMinute.floors[0].conveyors.size(), 1u);  // only conveyors with a chart
    EXPECT_EQ(perMinute.floors[1].conveyors[0].caption, QStringLiteral("Объект 2-1"));
}

TEST(ChartProject, SettingsAndTheirDefaults)
{
    const QDomDocument doc = Project(kProject);
    const TChartTree tree = BuildChartTree(doc, TChartKind::Hourly);
    // Settings are read from the DOM element stored in the tree node, not looked up again.
    const QDomElement k1 = tree.floors[0].conveyors[0].element;

    const TChartSettings hourly = ReadChartSettings(k1, TChartKind::Hourly);
    // Hourly settings come from the data element: usd gives the channel, dev the terminal, max the
    // scale base.
    EXPECT_EQ(hourly.channel, 0);
    EXPECT_EQ(hourly.terminal, 1);
    EXPECT_DOUBLE_EQ(hourly.koeff, 2);
    EXPECT_DOUBLE_EQ(hourly.scaleBase, 80);
    EXPECT_EQ(hourly.dim, QStringLiteral("т"));
    EXPECT_EQ(hourly.valueFormat, QStringLiteral("0.0"));

    // "0.5" under the Russian settings is still the decimal it plainly is.
    const TChartSettings minute = ReadChartSettings(k1, TChartKind::PerMinute);
    EXPECT_EQ(minute.channel, 0);
    EXPECT_EQ(minute.terminal, 1);
    EXPECT_DOUBLE_EQ(minute.koeff, 0.5);
    EXPECT_DOUBLE_EQ(minute.scaleBase, 12);
    EXPECT_EQ(minute.dim, QStringLiteral("т/ч"));
    // The chart element has no format attribute, so the per-minute format falls back to "0.###"
    // instead of using the data element's "0.0". The channel and terminal still come from data.
    EXPECT_EQ(minute.valueFormat, QStringLiteral("0.###"));

    // A conveyor without usable data, and one without any data element.
    const TChartSettings broken = ReadChartSettings(tree.floors[0].conveyors[1].element, TChartKind::Hourly);
    // usd="x" cannot be parsed, which makes the settings unusable. koeff and the scale base then
    // fall back to 1 and 500.
    EXPECT_FALSE(broken.Usable());
    EXPECT_DOUBLE_EQ(broken.koeff, 1);
    EXPECT_DOUBLE_EQ(broken.scaleBase, 500);
    // Channel 129 would wrap to channel 1 in the device address: not queried.
    EXPECT_FALSE(ReadChartSettings(tree.floors[0].conveyors[2].element, TChartKind::Hourly).Usable());
    const TChartSettings none = ReadChartSettings(tree.floors[1].conveyors[0].element, TChartKind::PerMinute);
    // With no data element at all, the channel and terminal stay at -1.
    EXPECT_EQ(none.channel, -1);
    EXPECT_EQ(none.terminal, -1);
    EXPECT_EQ(none.valueFormat, QStringLiteral("0.###"));
}

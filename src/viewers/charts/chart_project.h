#pragma once
// What the chart windows read from the project description: the tree of
// floors and conveyors and the settings of the chosen conveyor.
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <vector>

enum class TChartKind {
    Hourly,     // hour records; settings from the conveyor's "data"
    PerMinute,  // production periods; only conveyors with "chart", settings from it
};

struct TChartConveyorNode {
    QString caption;      // its title, or "Объект " floor "-" m
    QDomElement element;  // the conveyer element
};

struct TChartFloorNode {
    QString caption;  // its title, or "Цех " floor
    std::vector<TChartConveyorNode> conveyors;
};

struct TChartTree {
    QString plantTitle;
    std::vector<TChartFloorNode> floors;
};

TChartTree BuildChartTree(const QDomDocument& project, TChartKind kind);

// The settings of one conveyor. A missing element or attribute reads as
// empty text and so takes the default.
struct TChartSettings {
    int channel = -1;   // -1: not an integer
    int terminal = -1;
    double koeff = 1.0;
    double scaleBase = 500.0;
    QString dim;
    QString valueFormat = QStringLiteral("0.###");
    // A number the device address cannot hold would name another terminal.
    bool Usable() const { return channel >= 0 && channel <= 0x7F && terminal >= 0 && terminal <= 0xFF; }
};

TChartSettings ReadChartSettings(const QDomElement& conveyer, TChartKind kind);

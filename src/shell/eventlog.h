#pragma once
// The process event log: time-stamped lines in rotating cp1251 files of the
// current user, and a display callback for the status line and the viewer.
// Main thread only; worker threads hand their lines over through
// PostEventLine (config/eventsink.h).
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "config/eventsink.h"

class TConvLogSystem : public ILogSink {
public:
    static constexpr int kLinesPerFile = 1000;

    // folder: where the files go (default: the per-user log folder). The
    // folder is never created: without it the log runs without a file.
    explicit TConvLogSystem(const QString& folder = DefaultFolder());
    ~TConvLogSystem() override;

    static QString DefaultFolder();

    void Add(const QString& text) override;  // a null text is ignored
    void Add(const QString& source, const QString& text);
    // The lines of the current file without their time prefixes.
    void LoadLines(QStringList& lines);

    void SetDisplay(std::function<void(const QString&)> display) { display_ = std::move(display); }

    QString FileName() const { return file_ ? file_->fileName() : QString(); }
    int Count() const { return count_; }

private:
    void OpenNewFile();

    QString folder_;
    std::unique_ptr<QFile> file_;
    int count_ = 0;
    std::function<void(const QString&)> display_;
};

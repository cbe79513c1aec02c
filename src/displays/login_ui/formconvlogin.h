#pragma once
// The registration window: the operator, the duty and the date of the duty.
// Created once and reused; the lists are read from the project description
// at creation only.
#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <vector>

#include "config/datetime.h"
#include "displays/calendar_days.h"  // RegistrationCaption

class QListWidget;
class QPushButton;
class TfrCalendar;

class TConvLoginForm : public QDialog {
    Q_OBJECT
public:
    // project: the report engine's project description; a null document (or
    // one without operators or duties) leaves the lists empty.
    explicit TConvLoginForm(const QDomDocument& project, QWidget* parent = nullptr);

    // exec() gives Accepted only when a registration was made (the shift
    // schedule registered); confirming with an empty list registers nothing
    // and gives Rejected.
    QDomElement SelectedOperator() const;
    QDomElement SelectedDuty() const;

    // The date of the last registration; 0 until then.
    TDateTime RegDate = 0;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate(const QDomDocument& project);
    void btnLoginClick();

    QListWidget* lbUsers_ = nullptr;
    QListWidget* lbDuties_ = nullptr;
    QPushButton* btnLogin_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    TfrCalendar* frCalendar_ = nullptr;
    std::vector<QDomElement> operators_;  // by row of lbUsers
    std::vector<QDomElement> duties_;     // by row of lbDuties
};

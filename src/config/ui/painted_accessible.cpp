/*
 * Exposes the texts a widget paints itself to assistive technology. ExposePaintedTexts stores a
 * provider per widget in a static map and installs, once, a factory that builds
 * TPaintedWidgetAccessible for any widget with a provider. That interface reports the provider's
 * texts as children, each a TPaintedTextAccessible made on first demand. Every query calls the
 * provider again, so names, rectangles and counts follow what is painted at that moment. The map
 * entry is removed when the widget is destroyed or ForgetPaintedTexts is called, after which the
 * children report nothing.
 */
#include "config/ui/painted_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {
// role applies to each child text, not to the widget itself.
struct TProvider {
    QAccessible::Role role = QAccessible::StaticText;
    std::function<std::vector<TPaintedText>()> texts;
};

QHash<const QObject*, TProvider>& providers()
{
    // A function-local static made on first use and keyed by widget address.
    static QHash<const QObject*, TProvider> all;
    return all;
}

const TProvider* providerOf(const QObject* widget)
{
    const auto it = providers().constFind(widget);
    return it == providers().constEnd() ? nullptr : &*it;
}

// One shown text: the index-th of its widget's texts at the time it is asked.
class TPaintedTextAccessible : public QAccessibleInterface {
public:
    // Holds the widget through a QPointer, so once the widget is deleted every query answers
    // empty.
    TPaintedTextAccessible(QWidget* widget, int index) : widget_(widget), index_(index) {}

    // Valid only while the provider still lists at least index + 1 texts.
    bool isValid() const override { return current().has_value(); }
    // Has no QObject of its own, because the text exists only as paint.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        const auto shown = current();
        return t == QAccessible::Name && shown ? shown->text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const auto shown = current();
        if (!shown || shown->rect.isEmpty())
            return {};
        // Provider rectangles are in widget coordinates, while the interface reports screen
        // coordinates.
        return QRect(widget_->mapToGlobal(shown->rect.topLeft()), shown->rect.size());
    }
    QAccessible::Role role() const override
    {
        const TProvider* p = widget_ ? providerOf(widget_) : nullptr;
        return p ? p->role : QAccessible::StaticText;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        const auto shown = current();
        // An empty rectangle means the text is not currently shown.
        s.invisible = !shown || shown->rect.isEmpty();
        s.offscreen = s.invisible;
        return s;
    }

private:
    std::optional<TPaintedText> current() const
    {
        const TProvider* p = widget_ ? providerOf(widget_) : nullptr;
        if (!p)
            return std::nullopt;
        // The provider is asked afresh on each call, so the answer matches the current texts.
        std::vector<TPaintedText> all = p->texts();
        if (index_ < 0 || size_t(index_) >= all.size())
            return std::nullopt;
        return all[size_t(index_)];
    }

    QPointer<QWidget> widget_;
    int index_;
};

// The widget itself: its own role and name, the shown texts as children.
class TPaintedWidgetAccessible : public QAccessibleWidget {
public:
    explicit TPaintedWidgetAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    ~TPaintedWidgetAccessible() override
    {
        // Each id was registered in child() and is released together with the widget's interface.
        for (QAccessible::Id id : children_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const TProvider* p = providerOf(object());
        // Calls the provider, so the count can change between calls.
        return p ? int(p->texts().size()) : 0;
    }
    QAccessibleInterface* child(int index) const override
    {
        // Indexes past the current count give null; ids made earlier stay registered even if the
        // count later drops.
        if (index < 0 || index >= childCount())
            return nullptr;
        // Created on first demand and kept: the cache wants one interface
        // per child for as long as the widget lives.
        while (children_.size() <= size_t(index))
            children_.push_back(QAccessible::registerAccessibleInterface(
                new TPaintedTextAccessible(widget(), int(children_.size()))));
        return QAccessible::accessibleInterface(children_[size_t(index)]);
    }
    // Only children already created are searched.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (size_t i = 0; i < children_.size(); ++i)
            if (QAccessible::accessibleInterface(children_[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // x and y are screen coordinates, matching the rectangles the children report.
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    // Only widgets with a provider get this interface; returning null leaves the widget to Qt's
    // other factories.
    if (auto* w = qobject_cast<QWidget*>(object); w && providerOf(w))
        return new TPaintedWidgetAccessible(w);
    return nullptr;
}
}  // namespace

void ExposePaintedTexts(QWidget* widget, QAccessible::Role childRole,
                        std::function<std::vector<TPaintedText>()> texts)
{
    if (!widget)
        return;
    // The factory is installed once, on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    const bool known = providers().contains(widget);
    // A repeated call for the same widget replaces its provider but connects destroyed only once.
    providers().insert(widget, TProvider{childRole, std::move(texts)});
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { providers().remove(widget); });
    // An interface made for the widget before (a name set while a reader was
    // active) knows nothing of the texts: it makes way for one that does.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<TPaintedWidgetAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void ForgetPaintedTexts(QWidget* widget)
{
    // Children already created stay registered but report invalid and empty until texts are
    // exposed again.
    providers().remove(widget);
}

#include "features/songs/view/widgets/search_debounce.h"

#include <QTimer>

namespace ostrel {

namespace {

// The callback may cancel (destroy) its own timer; a single shot tied to a context
// object allows that, where deleting a QTimer inside its own timeout would not.
class QtDebounceTimer : public DebounceTimer {
public:
    QtDebounceTimer(std::chrono::milliseconds interval, std::function<void()> fire) {
        QTimer::singleShot(interval, &m_context, std::move(fire));
    }

private:
    QObject m_context;
};

} // namespace

std::unique_ptr<DebounceTimer> QtDebounceTimers::start(std::chrono::milliseconds interval,
                                                       std::function<void()> fire) {
    return std::make_unique<QtDebounceTimer>(interval, std::move(fire));
}

} // namespace ostrel

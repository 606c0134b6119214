// Must not compile: the test dropped_task_is_an_error builds it and expects the compiler to
// refuse the dropped task. Nothing links or runs it.
#include <QCoro/QCoroTask>

namespace {

QCoro::Task<bool> save() {
    co_return true;
}

} // namespace

void dropsATask() {
    save();
}

#pragma once

// Compiled into every translation unit of ours before anything else (cmake/CompilerSettings.cmake).
// Redeclaring QCoro's task with [[nodiscard]] makes a task that is dropped by accident a compile
// error: a coroutine nobody awaits or keeps is almost always a mistake, and the one way to start
// work without waiting for it is ostrel::startDetached (detached_task.h).
namespace QCoro {
template <typename T>
class [[nodiscard("await the task, keep it, or hand it to ostrel::startDetached")]] Task;
} // namespace QCoro

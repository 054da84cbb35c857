#pragma once

#include <qcoro/qcorotask.h>

namespace nivola::test {

// Runs a task to completion on the current thread's event loop.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace nivola::test

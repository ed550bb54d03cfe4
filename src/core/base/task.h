#pragma once
// Operations that complete later are QCoro::Task coroutines, awaited on the UI thread. Three
// rules keep them sound with g++ 12 and QCoro 0.8:
//
//  - g++ 12 destroys the temporaries of a co_await expression twice. Never await a temporary:
//    keep the task, future or lambda in a named local first.
//        auto saving = store.save(doc);            // not: co_await store.save(doc);
//        co_await std::move(saving);
//  - C++ allows no co_await inside a catch handler: keep what the handler learned (a flag, a
//    std::exception_ptr) and await after it.
//  - QCoro 0.8 moves from a non-const lvalue handed to co_return: return locals, never a
//    member or a reference that must stay intact.
//
// Coroutines of widgets and other QObjects are static members that take the object as a
// guarded pointer (QPointer<T> self) and check it after every await before they touch the
// object, which may have gone in the meantime; the non-coroutine member that starts one
// passes QPointer<T>(this). A screen also returns when it is no longer shown (isMounted).

#include <QCoroTask>

#pragma once

#include <QQmlEngine>

namespace nivola::client {

// Each client runtime has its own QML engine. The runtime registers its store and service
// objects on the engine, and QML singletons resolve to them, so a reloaded runtime never
// sees the objects of the previous one.
// Registered under the static type T, so an implementation is found under its interface.
template <typename T>
void registerEngineService(QQmlEngine* engine, T* service)
{
    engine->setProperty(T::staticMetaObject.className(), QVariant::fromValue(static_cast<QObject*>(service)));
}

// QML singletons backed by these services must not be default-constructible: Qt 6.4 prefers a
// default constructor over the static create() that calls this.
//
// The object of type T registered on `engine`; when there is none (a view shown on its own),
// a fresh default one owned by the engine.
template <typename T>
T* engineService(QQmlEngine* engine)
{
    auto* service =
        qobject_cast<T*>(engine->property(T::staticMetaObject.className()).template value<QObject*>());
    if (!service) {
        service = new T(engine);
        registerEngineService(engine, service);
    }
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

// The object of type T registered on `engine`, or null. It stays owned by C++ when QML reads it.
template <typename T>
T* registeredService(QQmlEngine* engine)
{
    auto* service =
        engine
            ? qobject_cast<T*>(engine->property(T::staticMetaObject.className()).template value<QObject*>())
            : nullptr;
    if (service)
        QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

} // namespace nivola::client

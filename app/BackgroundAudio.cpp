/*
 * Opens the audio output on a worker thread and hands the result, or the exception it ended with,
 * to the domain on the user-interface thread. Two triggers compete for that handover: a call
 * queued when the worker finishes, and an event filter on the whole application that reacts to
 * input. The worker alone writes m_facade and m_error, and they are read only after it has been
 * joined, so they need no lock.
 */
#include "app/BackgroundAudio.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "ui/qt/EventGuard.h"

CBackgroundAudio::CBackgroundAudio(KD::CDomain::FFacadeMaker makeFacade)
    : m_makeFacade(std::move(makeFacade)) {
    m_thread = std::thread([this] {
        try {
            if (m_makeFacade)
                m_facade = m_makeFacade();
        } catch (...) {
            m_error = std::current_exception();
        }
        // Attaches on the user-interface thread; dropped with this object.
        QMetaObject::invokeMethod(
            this, [this] { UL::GuardEvent([this] { AttachNow(); }); }, Qt::QueuedConnection);
    });
}

CBackgroundAudio::~CBackgroundAudio() {
    Finish();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void CBackgroundAudio::Finish() {
    if (m_thread.joinable())
        m_thread.join();
}

void CBackgroundAudio::AttachWhenReady(KD::CDomain* domain) {
    m_domain = domain;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void CBackgroundAudio::AttachNow() {
    // Whichever trigger comes second finds m_attached set and does nothing.
    if (m_attached || !m_domain)
        return;
    Finish();
    // Set before AttachAudio, so input that arrives while a failure box is open cannot attach
    // again.
    m_attached = true;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    boost::shared_ptr<SL::IAudioDeviceFacade> facade;
    facade.swap(m_facade);
    const std::exception_ptr error = m_error;
    // The worker's exception is thrown again inside the maker, so AttachAudio meets it as if it
    // had opened the output itself.
    m_domain->AttachAudio([facade, error] {
        if (error)
            std::rethrow_exception(error);
        return facade;
    });
}

bool CBackgroundAudio::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Shortcut:
            UL::GuardEvent([this] { AttachNow(); });
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

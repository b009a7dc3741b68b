// The audio output, opened on a thread of its own while the window comes
// up: opening PortAudio probes every sound device the system configures,
// which takes a few hundred milliseconds on many machines. The output is
// given to the domain's player as soon as it is ready, and at the latest
// before the first key or mouse press is handled, so no playback request
// ever finds it missing.
#pragma once

#include <QObject>
#include <exception>
#include <memory>
#include <thread>

#include "card/domain/Domain.h"

class CBackgroundAudio : public QObject {
public:
    // Starts the maker on its own thread at once.
    explicit CBackgroundAudio(KD::CDomain::FFacadeMaker makeFacade);
    // Waits for the thread; an output not attached by then is released.
    ~CBackgroundAudio() override;
    CBackgroundAudio(const CBackgroundAudio&) = delete;
    CBackgroundAudio& operator=(const CBackgroundAudio&) = delete;

    // The domain that gets the output (its failure box included) once it is
    // ready; user-interface thread.
    void AttachWhenReady(KD::CDomain* domain);
    // Waits for the thread and attaches now when that has not happened yet.
    void AttachNow();
    bool IsAttached() const { return m_attached; }
    // Waits for the thread without attaching (shut-down).
    void Finish();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KD::CDomain::FFacadeMaker m_makeFacade;
    boost::shared_ptr<SL::IAudioDeviceFacade> m_facade;
    std::exception_ptr m_error;
    std::thread m_thread;
    KD::CDomain* m_domain = nullptr;
    bool m_attached = false;
};

// Stand-ins for the window system and the audio output in the headless
// tests of the domain and the pads: an audio facade whose device records
// what it is asked, pictures that need no file and record what they draw, a
// pad container view, a text dialog that records its boxes, and an interface
// factory over all of these with a settings file of the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "card/domain/Pads.h"
#include "card/interface/Factories.h"
#include "sound/streams/AudioDeviceFacade.h"
#include "toolkit/Observer.h"
#include "toolkit/Profile.h"
#include "ui/core/TextDialog.h"

namespace uifakes {

// One ordered log shared by the fakes of a test.
using CLog = std::vector<std::string>;

class CFakeDevice : public SL::IAudioOutDevice {
public:
    explicit CFakeDevice(CLog* log) : m_log(log) {}
    std::string GetName() const override { return "fake"; }
    bool IsFormatSupported(const SL::CSampleAttribute&) const override { return true; }
    std::int64_t GetPosition() override { return 0; }
    void AddListener(const boost::shared_ptr<SL::IAudioDeviceEventListener>&) override {}
    boost::shared_ptr<SL::ASampleBufferFactory> GetBufferFactory() const override {
        return boost::shared_ptr<SL::ASampleBufferFactory>();
    }
    bool Play(boost::shared_ptr<SL::IInputSampleIterator> source) override {
        m_log->push_back("play");
        playing = source != nullptr;
        return playing;
    }
    bool IsPlaying() const override { return playing; }
    bool Stop() override {
        m_log->push_back("stop");
        playing = false;
        return stopSucceeds;
    }

    bool playing = false;
    bool stopSucceeds = true;

private:
    CLog* m_log;
};

// Makes one CFakeDevice, reachable through `device` while the player holds it.
class CFakeFacade : public SL::IAudioDeviceFacade {
public:
    explicit CFakeFacade(CLog* log) : m_log(log) {}
    bool Reinitialize() override { return true; }
    int GetInputDeviceCount() const override { return 0; }
    int GetOutputDeviceCount() const override { return 1; }
    std::vector<std::string> GetInputDeviceNames() const override { return {}; }
    std::vector<std::string> GetOutputDeviceNames() const override { return {"fake"}; }
    std::string GetDefaultInputDeviceName() const override { return ""; }
    std::string GetDefaultOutputDeviceName() const override { return "fake"; }
    std::unique_ptr<SL::IAudioDevice> CreateInputDevice(const std::string&) override {
        return nullptr;
    }
    std::unique_ptr<SL::IAudioOutDevice> CreateOutputDevice(const std::string&) override {
        auto made = std::make_unique<CFakeDevice>(m_log);
        device = made.get();
        return made;
    }
    std::unique_ptr<SL::IAudioDevice> CreateDefaultInputDevice() override { return nullptr; }
    std::unique_ptr<SL::IAudioOutDevice> CreateDefaultOutputDevice() override {
        return CreateOutputDevice("fake");
    }
    bool IsInputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return false;
    }
    bool IsOutputFormatSupported(const std::string&, const SL::CSampleAttribute&) const override {
        return true;
    }

    CFakeDevice* device = nullptr;

private:
    CLog* m_log;
};

class CRecordingObserver : public GT::IMvcObserver {
public:
    explicit CRecordingObserver(CLog* log) : m_log(log) {}
    void Update(const boost::any&, const boost::any&, const boost::any&) override {
        m_log->push_back("notify");
    }

private:
    CLog* m_log;
};

// A picture of `frames` frames of the given size that "loads" without a
// file when `loads` is set, and records the frame of every draw.
class CFakeBitmap : public UL::CStateBitmap {
public:
    CFakeBitmap(const std::string& name, int frames, bool horizontal, bool mask, UL::CSize frame,
                bool loads)
        : UL::CStateBitmap(name, frames, horizontal, mask), m_frame(frame), m_loads(loads) {}
    bool Load(const std::string& folder) override {
        loadedFrom = folder;
        if (m_loads)
            SetFrameSizeFromBitmap(UL::CSize(m_frame.cx, m_frame.cy * GetFrameCount()));
        return m_loads;
    }
    void Blit(const UL::ADrawInfo&, const UL::CPoint& destination, const UL::CSize& size,
              const UL::CPoint& source, const UL::CPoint&) override {
        draws.push_back({destination, size.cy > 0 ? source.y / size.cy : -1});
    }
    struct CDraw {
        UL::CPoint at;
        int frame;
    };
    std::vector<CDraw> draws;
    std::string loadedFrom;

private:
    UL::CSize m_frame;
    bool m_loads;
};

// Pads64 cells of `cell`, a background of `background`; `loads` false
// gives pictures that do not load.
class CFakeBitmapFactory : public UL::IStateBitmapFactory {
public:
    CFakeBitmapFactory(UL::CSize cell, UL::CSize background, bool loads = true)
        : m_cell(cell), m_background(background), m_loads(loads) {}
    boost::shared_ptr<UL::CStateBitmap> Create(const std::string& name, int frames, bool horizontal,
                                               bool mask) override {
        created.push_back(name + "/" + std::to_string(frames) + (horizontal ? "/h" : "/v") +
                          (mask ? "/m" : ""));
        return boost::make_shared<CFakeBitmap>(name, frames, horizontal, mask,
                                               name == "Pads64" ? m_cell : m_background, m_loads);
    }
    std::string GetFolder() const override { return "/pictures/"; }
    std::vector<std::string> created;

private:
    UL::CSize m_cell;
    UL::CSize m_background;
    bool m_loads;
};

inline CFakeBitmap* PadPicture() {
    return static_cast<CFakeBitmap*>(KD::GetPadBitmap().get());
}

class CRecordingPadView : public KD::IPadContainerView {
public:
    explicit CRecordingPadView(CLog* log = nullptr) : m_log(log) {}
    void InvalidatePadRect(const UL::CRect& rect, bool erase) override {
        rects.push_back(rect);
        erased = erased || erase;
        if (m_log)
            m_log->push_back("invalidate");
    }
    std::vector<UL::CRect> rects;
    bool erased = false;

private:
    CLog* m_log;
};

struct CBox {
    int buttons;
    int icon;
    std::string text;
};

class CRecordingTextDialog : public UL::ATextDialog, public UL::ITextDialog {
public:
    explicit CRecordingTextDialog(std::vector<CBox>* boxes) : m_boxes(boxes) {}
    int Show(int buttons, int icon, const std::string& text) override {
        m_boxes->push_back({buttons, icon, text});
        return RESULT_OK;
    }

private:
    std::vector<CBox>* m_boxes;
};

// Settings in the given file, boxes recorded, progress from the default.
class CTestInterfaceFactory : public KD::CDefaultInterfaceFactory {
public:
    explicit CTestInterfaceFactory(const std::string& settingsFile) : m_file(settingsFile) {}
    boost::shared_ptr<GT::IProfile> CreateProfile() override {
        return boost::make_shared<GT::CIniProfile>(m_file);
    }
    boost::shared_ptr<UL::ITextDialog> CreateTextDialog() override {
        return boost::make_shared<CRecordingTextDialog>(&boxes);
    }
    std::vector<CBox> boxes;

private:
    std::string m_file;
};

}  // namespace uifakes

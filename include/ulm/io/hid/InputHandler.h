#pragma once

#include "ulm/Array.h"
#include "ulm/Str.h"
#include "ulm/io/hid/HID.h"

namespace ulm
{

/// Owns a set of input devices: copies get their own clones, and every held device is freed with it.
class InputHandler
{
protected:
    UInt_64 hashId;
    Str_8 id;
    Array<HID*, UInt_64> devices;

public:
    virtual ~InputHandler();
    InputHandler();
    InputHandler(Str_8 id);
    InputHandler(const InputHandler& ih);
    InputHandler(InputHandler&& ih) noexcept;
    InputHandler& operator=(const InputHandler& ih);
    InputHandler& operator=(InputHandler&& ih) noexcept;

    bool operator==(UInt_64 otherHashId) const;
    bool operator!=(UInt_64 otherHashId) const;

    /// Prepares the platform's devices; true when it did (the base has none to prepare).
    virtual bool Initialize();
    /// Frees every device once initialised; false when there was nothing to release.
    virtual bool Release();
    /// Polls every device once.
    virtual void Poll();
    virtual bool IsInitialized() const;

    UInt_64 GetHashId() const;
    Str_8 GetId() const;

    /// Releases every button of every device (HID::ReleaseAll).
    void ResetAllStates();
    bool HasDevice(UInt_64 deviceId) const;
    /// Takes ownership only when it returns true; a refused device stays the caller's.
    bool AddDevice(HID* device);
    /// The device with this id (GetDeviceByType: the first of this type), null when there is none; the
    /// handler keeps owning it.
    HID* GetDevice(UInt_64 deviceId) const;
    HID* GetDeviceByType(UInt_8 type) const;

private:
    void FreeDevices();
};

} // namespace ulm

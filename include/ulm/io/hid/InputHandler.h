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

    virtual bool Initialize();
    virtual bool Release();
    virtual void Poll();
    virtual bool IsInitialized() const;

    UInt_64 GetHashId() const;
    Str_8 GetId() const;

    void ResetAllStates();
    bool HasDevice(UInt_64 deviceId) const;
    /// Takes ownership only when it returns true; a refused device stays the caller's.
    bool AddDevice(HID* device);
    HID* GetDevice(UInt_64 deviceId) const;
    HID* GetDeviceByType(UInt_8 type) const;

private:
    void FreeDevices();
};

} // namespace ulm

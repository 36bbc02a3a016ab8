# Audio output: PipeWire's native stream API first, ALSA where no PipeWire daemon answers. Each backend is
# optional; the library builds without either and then refuses to open a device with a clear log.
ulm_optional_pkg_config(ULM_PIPEWIRE libpipewire-0.3 libpipewire-0.3-dev "Audio output through PipeWire")
ulm_optional_pkg_config(ULM_ALSA alsa libasound2-dev "Audio output through ALSA")

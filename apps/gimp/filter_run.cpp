#include "filter_run.h"

#include <libgimp/gimp.h>

namespace {

hostkit::ScriptDescriptor DescriptorOf(const std::vector<hostkit::ScriptedSetting> &settings,
                                       const std::vector<double> &values) {
    hostkit::ScriptDescriptor descriptor;
    for (size_t i = 0; i < settings.size() && i < values.size(); ++i)
        descriptor.push_back(hostkit::SettingItem(settings[i], values[i]));
    return descriptor;
}

}  // namespace

int16_t RunFilter(const hostkit::FilterModule &module, const std::vector<hostkit::ScriptedSetting> &settings,
                  std::vector<double> &values, int16_t playInfo, hostkit::Document &document,
                  const HostRect32 &area, std::string &message) {
    // GIMP keeps the settings itself (gimp_set_data), so each run starts from a fresh host state
    // and hands the filter every setting.
    hostkit::HostState state;
    hostkit::HostOptions options;
    options.filterRect = area;
    options.commitBlendsSelection = false;  // GIMP blends by the selection when it merges
    options.descriptor = DescriptorOf(settings, values);
    options.playInfo = playInfo;
    // The filter reports progress on the thread that called it, the one that talks to GIMP.
    options.onProgress = [](int32_t done, int32_t total) {
        if (total > 0) gimp_progress_update(done >= total ? 1.0 : double(done) / double(total));
    };
    hostkit::HostSession session(state, document, std::move(options));
    const int16_t result = session.Run(module.entry());
    message = session.errorString();
    if (result != 0) return result;
    if (const std::optional<hostkit::ScriptDescriptor> written = session.writtenDescriptor())
        for (const hostkit::DescriptorItem &item : *written)
            for (size_t i = 0; i < settings.size() && i < values.size(); ++i)
                if (settings[i].key == item.key) values[i] = hostkit::ItemValue(item);
    return 0;
}

std::string FilterFailureText(int16_t result, const std::string &filterMessage) {
    std::string text;
    switch (result) {
        case kHostMemFullErr: text = "not enough memory"; break;
        case kHostParamErr: text = "the filter could not process this image"; break;
        default: text = "the filter failed"; break;
    }
    text += " (result " + std::to_string(result) + ")";
    if (!filterMessage.empty()) text += ": " + filterMessage;
    return text;
}

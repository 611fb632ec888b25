// Feeds arbitrary bytes to the preferences reader: the XML parser with its depth limit and
// the decoding of the typed values. A tree that decodes is written again, and what is written
// must read back to a tree that writes the same text.
#include <QCoreApplication>
#include <cstdint>
#include <memory>
#include <string>

#include "app/core/TransportManager.h"
#include "platform/runtime/Xml.h"

namespace {

std::unique_ptr<TransportableItem> Decode(const std::string& text) {
    rt::XmlDocument doc;
    if (!rt::XmlLoadString(doc, text)) return nullptr;
    return TransportManager::DecodeTransportableItem(doc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TransportableItem> item = Decode(std::string(reinterpret_cast<const char*>(data), size));
    if (!item) return 0;
    std::string written = TransportManager::Save(*item);
    std::unique_ptr<TransportableItem> again = Decode(written);
    if (!again) __builtin_trap();
    if (TransportManager::Save(*again) != written) __builtin_trap();
    return 0;
}

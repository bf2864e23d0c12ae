#include "Platform/CameraExtension/Provider.hpp"

#include "Platform/CameraExtension/ProviderCore.hpp"

namespace vcam {

Provider::Provider(std::weak_ptr<ProviderSource> source, std::shared_ptr<foundation::SerialQueue> clientQueue,
                   std::vector<std::unique_ptr<Transport>> transports)
    : core_(std::make_shared<detail::ProviderCore>(std::move(source), std::move(clientQueue), std::move(transports))) {}

Provider::~Provider() { stopService(*this); }

void Provider::addDevice(const std::shared_ptr<Device>& device) { core_->addDevice(device); }

void Provider::removeDevice(const std::shared_ptr<Device>& device) { core_->removeDevice(device); }

std::vector<std::shared_ptr<Device>> Provider::devices() const { return core_->devices(); }

void Provider::startService(Provider& provider) { provider.core_->startService(); }

void Provider::stopService(Provider& provider) { provider.core_->stopTransports(); }

} // namespace vcam

#include "model/app_model.h"

namespace velmora {

// The state arrives with the core's records; until then the model is a shell.
struct AppModel::Impl {
  Options options;
};

namespace {
AppModel* g_instance = nullptr;
}

AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>()) {
  d_->options = std::move(options);
}

AppModel::AppModel(EngineSource source, QObject* parent)
    : AppModel(Options{std::move(source), nullptr, {}}, parent) {}

AppModel::~AppModel() {
  if (g_instance == this) g_instance = nullptr;
}

AppModel* AppModel::instance() { return g_instance; }
void AppModel::set_instance(AppModel* model) { g_instance = model; }

const EngineSource& AppModel::engine_source() const { return d_->options.source; }
bool AppModel::is_demo() const { return d_->options.source.is_demo(); }

}  // namespace velmora

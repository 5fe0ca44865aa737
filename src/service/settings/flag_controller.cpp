/*
 * Narrows the FlagsController it holds to the one flag named at construction: reads pick that name
 * out of the flags, writes pass it along, and change signals are relayed.
 */
#include "service/settings/flag_controller.h"

namespace kiv::service {

FlagController::FlagController(QString name, AuthSessionStore& store, QueryClient& cache,
                               AuthClient& client, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_flags(store, cache, client) {
    // valuesChanged covers the whole set of flags, so valueChanged can fire while this flag keeps
    // its value.
    connect(&m_flags, &FlagsController::valuesChanged, this, &FlagController::valueChanged);
    connect(&m_flags, &FlagsController::savingChanged, this, &FlagController::savingChanged);
    connect(&m_flags, &FlagsController::errorChanged, this, &FlagController::errorChanged);
}

bool FlagController::value() const {
    return m_flags.flags().value(m_name);
}

bool FlagController::defaultValue() const {
    return defaultFlags().value(m_name);
}

QCoro::Task<> FlagController::setValueAsync(bool value) {
    return m_flags.setFlagAsync(m_name, value);
}

void FlagController::setValue(bool value) {
    m_flags.setFlag(m_name, value);
}

}  // namespace kiv::service

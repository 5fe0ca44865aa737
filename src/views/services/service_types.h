#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QObject>

#include "service/auth/providers_controller.h"
#include "service/auth/session_controller.h"
#include "service/settings/settings_controller.h"

namespace kiv::views {

// The service layer's controllers that Services hands to the views. kiv_service stays free of
// QML, so their QML types are declared here; the generated qmltypes then describe their
// properties and methods to the tools (qmllint, the QML compiler).

struct SessionControllerForeign {
    Q_GADGET
    QML_FOREIGN(kiv::service::SessionController)
    QML_NAMED_ELEMENT(SessionController)
    QML_UNCREATABLE("owned by the application's services")
};

struct ProvidersControllerForeign {
    Q_GADGET
    QML_FOREIGN(kiv::service::ProvidersController)
    QML_NAMED_ELEMENT(ProvidersController)
    QML_UNCREATABLE("owned by the application's services")
};

struct FlagsControllerForeign {
    Q_GADGET
    QML_FOREIGN(kiv::service::FlagsController)
    QML_NAMED_ELEMENT(FlagsController)
    QML_UNCREATABLE("owned by the application's services")
};

// QAbstractItemModel, the base of our list models, is described by no QML module of Qt 6.4, so
// the tools could not resolve a model made in QML without this.
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

}  // namespace kiv::views

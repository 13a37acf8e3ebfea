#pragma once

#include <QDateTime>
#include <QString>

#include "FormParams.h"
#include "HttpServer.h"
#include "World.h"

namespace eveapisim {

// Answers a request of one of the three services from the world: the EVE API paths (with
// their key checks), EVE Central's /api/marketstat and EVE Marketdata's /api/item_orders2.xml.
// False when the path belongs to none of them. API error documents get `errorStatus`.
bool AnswerFromWorld(const World& world, QStringView path, const FormParams& params,
                     const QDateTime& now, int errorStatus, HttpResponse* out);

// The EVE API paths the simulator knows, as the service spelled them.
QStringList KnownApiPaths();

}  // namespace eveapisim

#pragma once

#include <QByteArray>
#include <QDateTime>

#include "World.h"

namespace eveapisim {

// /eve/RefTypes.xml.aspx: rowset "refTypes".
QByteArray RefTypesDocument(const QDateTime& now);
// /eve/ConquerableStationList.xml.aspx: rowset "outposts".
QByteArray OutpostsDocument(const World& world, const QDateTime& now);
// /Server/ServerStatus.xml.aspx
QByteArray ServerStatusDocument(const World& world, const QDateTime& now);
// /corp/MemberTracking.xml.aspx: rowset "members".
QByteArray MemberTrackingDocument(const World& world, int corporationID, const QDateTime& now);
// /char/SkillInTraining.xml.aspx, /char/CharacterSheet.xml.aspx, /corp/CorporationSheet.xml.aspx:
// known paths that the downloader never asks for; small but well-formed answers.
QByteArray SkillInTrainingDocument(const QDateTime& now);
QByteArray CharacterSheetDocument(const World& world, int characterID, const QDateTime& now);
QByteArray CorporationSheetDocument(const World& world, int corporationID, const QDateTime& now);

}  // namespace eveapisim

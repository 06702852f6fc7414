// Sizes and offsets of the shared records as the 32-bit interface fixes them.
// Checked by compiling this header for a 32-bit target (-m32 -fsyntax-only).
#pragma once
#include <cstddef>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"
#include "kvdbio/identity_file.h"
#include "kvdbio/open_record.h"
#include "kvdbio/records.h"
#include "kvdbio/settings.h"
#include "kvdbio/lock_file.h"
#include "kvdbio/memo_api.h"
#include "kvdbio/join_api.h"

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
// Fails the compile when a record shared by offset no longer has its 32-bit byte layout. The
// sizeof assertions fix each record's total length, and the offsetof assertions name the field
// that moved, with a message such as "EncyclopediaHandle.netId". It produces no code or data and
// takes effect only where pointers are 4 bytes wide, so a 64-bit build skips the whole block;
// changing a shared record therefore calls for the separate -m32 syntax pass. A deliberate layout
// change has to update the struct and its numbers here together, and KV_AT is undefined at the end
// so that it does not reach including files.
#define KV_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

// The last field starts at 4257 and takes 4 bytes, which gives 4261. The odd total depends on
// pack(1): natural alignment would add padding inside the record and at its end.
static_assert(sizeof(EncyclopediaHandle) == 4261, "EncyclopediaHandle size");
KV_AT(EncyclopediaHandle, hEntityIdNdx, 4);
// The three handles between hEntityIdNdx and this field have no line of their own. Only their
// combined 12 bytes, from 8 to 20, are fixed, so exchanging two of them would still compile.
KV_AT(EncyclopediaHandle, hRelatnNdx, 20);
KV_AT(EncyclopediaHandle, curEntityRec, 48);
KV_AT(EncyclopediaHandle, curRelationRec, 52);
KV_AT(EncyclopediaHandle, IoResult, 64);
KV_AT(EncyclopediaHandle, engineCode, 68);
KV_AT(EncyclopediaHandle, deletedMark, 72);
KV_AT(EncyclopediaHandle, memoRef, 73);
// memoRef takes 10 bytes from 73, so this pointer lies unaligned at 83. With 8-byte pointers,
// every later field would already shift by at least 4, which is why these numbers hold for 32-bit
// only.
KV_AT(EncyclopediaHandle, memoBuffer, 83);
KV_AT(EncyclopediaHandle, reorgBuffer, 87);
KV_AT(EncyclopediaHandle, keyScratch, 91);
KV_AT(EncyclopediaHandle, openCount, 103);
KV_AT(EncyclopediaHandle, bKeyHasClass, 107);
// The 33 bytes from 111 end exactly at IOId, 144. Widening the array would move IOId and
// everything after it; kKeyExpressionMax, 32, leaves one byte for the terminator.
KV_AT(EncyclopediaHandle, lpKeyExpression, 111);
KV_AT(EncyclopediaHandle, IOId, 144);
KV_AT(EncyclopediaHandle, encyPath, 146);
KV_AT(EncyclopediaHandle, projectName, 1170);
KV_AT(EncyclopediaHandle, selectionText, 1430);
KV_AT(EncyclopediaHandle, selected, 1690);
KV_AT(EncyclopediaHandle, typeTable3, 1694);
KV_AT(EncyclopediaHandle, typeTable1, 1698);
KV_AT(EncyclopediaHandle, lockMode, 1702);
KV_AT(EncyclopediaHandle, netId, 1706);
KV_AT(EncyclopediaHandle, logContext, 1710);
KV_AT(EncyclopediaHandle, callerEncyRecord, 1714);
KV_AT(EncyclopediaHandle, failedLogWrites, 1718);
KV_AT(EncyclopediaHandle, lockNesting, 1722);
KV_AT(EncyclopediaHandle, lockReentryGuard, 1726);
KV_AT(EncyclopediaHandle, mainWindow, 1730);
KV_AT(EncyclopediaHandle, panelDelay, 1734);
KV_AT(EncyclopediaHandle, sqlSwitch, 1738);
KV_AT(EncyclopediaHandle, validated, 1742);
KV_AT(EncyclopediaHandle, overseerLink, 1746);
KV_AT(EncyclopediaHandle, reservedFlag, 1750);
KV_AT(EncyclopediaHandle, readOnlyEncy, 1754);
KV_AT(EncyclopediaHandle, norvaWanted, 1758);
KV_AT(EncyclopediaHandle, ilacEnabled, 1762);
KV_AT(EncyclopediaHandle, ilacStateStored, 1766);
KV_AT(EncyclopediaHandle, sqlRepository, 1770);
KV_AT(EncyclopediaHandle, preOpenCb, 1774);
KV_AT(EncyclopediaHandle, controlBlock, 1778);
KV_AT(EncyclopediaHandle, perfCloses, 1782);
KV_AT(EncyclopediaHandle, perfMsOpening, 1786);
KV_AT(EncyclopediaHandle, perfMsOpen, 1790);
KV_AT(EncyclopediaHandle, perfLockHolds, 1794);
KV_AT(EncyclopediaHandle, perfMsHeld, 1798);
KV_AT(EncyclopediaHandle, perfLockWaits, 1802);
KV_AT(EncyclopediaHandle, perfMsWaited, 1806);
KV_AT(EncyclopediaHandle, startTick, 1810);
// The reserved block is pinned as well: 1814 + 208 = 2022, the offset of sqlServerFlag. A new
// field placed here must be taken out of the 208 bytes, not added to them.
KV_AT(EncyclopediaHandle, reserved1814, 1814);
KV_AT(EncyclopediaHandle, sqlServerFlag, 2022);
KV_AT(EncyclopediaHandle, StoreType, 2026);
KV_AT(EncyclopediaHandle, hGuidNdx, 2030);
KV_AT(EncyclopediaHandle, statusCallback, 2034);
// The 105-byte filter ends at 2143, so the fields behind it start at odd offsets.
KV_AT(EncyclopediaHandle, entityStateFilter, 2038);
KV_AT(EncyclopediaHandle, changeNoted, 2143);
KV_AT(EncyclopediaHandle, sqlPath, 2147);
KV_AT(EncyclopediaHandle, nextEntityId, 3171);
KV_AT(EncyclopediaHandle, idsLeft, 3175);
KV_AT(EncyclopediaHandle, lastClass, 3177);
KV_AT(EncyclopediaHandle, lastType, 3181);
KV_AT(EncyclopediaHandle, relationTable, 3185);
KV_AT(EncyclopediaHandle, templateWanted, 3189);
KV_AT(EncyclopediaHandle, templateFolder, 3193);
KV_AT(EncyclopediaHandle, schemaChecked, 3709);
KV_AT(EncyclopediaHandle, activeCR, 3717);
KV_AT(EncyclopediaHandle, serverCursorWanted, 3757);
KV_AT(EncyclopediaHandle, WID, 3761);
KV_AT(EncyclopediaHandle, tableNames, 3765);
KV_AT(EncyclopediaHandle, workspaceReadOnly, 4245);
KV_AT(EncyclopediaHandle, optimisedReader, 4249);
KV_AT(EncyclopediaHandle, workspacesSchema, 4253);
KV_AT(EncyclopediaHandle, clientCursorWanted, 4257);

// The last checked field starts at 886, leaving 4 bytes up to the end.
static_assert(sizeof(GlobalSettings) == 890, "GlobalSettings size");
KV_AT(GlobalSettings, lockSignature, 268);
KV_AT(GlobalSettings, programFolder, 272);
KV_AT(GlobalSettings, networkLogOptions, 532);
KV_AT(GlobalSettings, debugFlags, 534);
KV_AT(GlobalSettings, lockValueA, 536);
KV_AT(GlobalSettings, lockRetryTotal, 540);
KV_AT(GlobalSettings, lockValueC, 544);
KV_AT(GlobalSettings, userName, 548);
KV_AT(GlobalSettings, generalLog, 556);
KV_AT(GlobalSettings, ioLogOptions, 560);
KV_AT(GlobalSettings, logFolder, 562);
KV_AT(GlobalSettings, appTitle, 822);
KV_AT(GlobalSettings, localeDecimal, 852);
KV_AT(GlobalSettings, localeNumber1, 854);
KV_AT(GlobalSettings, localeDate, 858);
KV_AT(GlobalSettings, localeNumber2, 860);
KV_AT(GlobalSettings, localeTime, 864);
KV_AT(GlobalSettings, amSuffix, 866);
KV_AT(GlobalSettings, pmSuffix, 871);
KV_AT(GlobalSettings, stringTable, 882);
KV_AT(GlobalSettings, lockRetryInterval, 886);

// Checked offsets need not be adjacent fields: a gap between two lines may hold further members,
// whose order is not verified here.
static_assert(sizeof(ControlBlock) == 1835, "ControlBlock size");
KV_AT(ControlBlock, entityById, 260);
KV_AT(ControlBlock, relationStack, 268);
KV_AT(ControlBlock, thirdStack, 528);
KV_AT(ControlBlock, connections, 788);
KV_AT(ControlBlock, memoSource, 804);
KV_AT(ControlBlock, commands, 808);
KV_AT(ControlBlock, ErrorSite, 864);
KV_AT(ControlBlock, IOId, 868);
KV_AT(ControlBlock, logTableGuard, 870);
KV_AT(ControlBlock, userId, 894);
KV_AT(ControlBlock, appTitle, 902);
KV_AT(ControlBlock, statusCallback, 932);
KV_AT(ControlBlock, serverProcessIds, 960);
KV_AT(ControlBlock, LogTransFullFilePath, 976);
KV_AT(ControlBlock, LogCmdFullFilePath, 1236);
KV_AT(ControlBlock, permissionRoots, 1512);
KV_AT(ControlBlock, accessTexts, 1536);
KV_AT(ControlBlock, ServerKind, 1560);
KV_AT(ControlBlock, columnCatalog, 1576);
KV_AT(ControlBlock, reserved, 1580);

// The three 32-byte mode sections follow an 8-byte start: 8 + 3 * 32 = 104. A section that grows
// moves the read and update sections too.
static_assert(sizeof(LockFileHeader) == 104, "LockFileHeader size");
static_assert(sizeof(LockModeSection) == 32, "LockModeSection size");
KV_AT(LockFileHeader, one1, 4);
KV_AT(LockFileHeader, one2, 6);
KV_AT(LockFileHeader, write, 8);
KV_AT(LockFileHeader, read, 40);
KV_AT(LockFileHeader, update, 72);
KV_AT(LockModeSection, stampTime, 2);
// Offsets in this group count from the start of a section. The holder of the read section is thus
// at 40 + 6 = 46 in the header.
KV_AT(LockModeSection, holder, 6);
KV_AT(LockModeSection, holderNetId, 14);
KV_AT(LockModeSection, zero, 16);

static_assert(sizeof(MemoNode) == 20, "MemoNode size");
KV_AT(MemoNode, file, 4);
KV_AT(MemoNode, line, 8);
KV_AT(MemoNode, capacity, 12);
KV_AT(MemoNode, buffer, 16);

static_assert(sizeof(KVOpenFileRecord) == 268, "KVOpenFileRecord size");
KV_AT(KVOpenFileRecord, error, 2);
// From 8 to the end of the record are 260 bytes, so a longer path member would change the size
// checked above.
KV_AT(KVOpenFileRecord, path, 8);
static_assert(sizeof(IdentityFile) == 260, "IdentityFile size");
// The slots must start right behind the 4-byte signature, because IdentitySlotOffset computes file
// positions from that: slot 3 is at 4 + 8 * 3 = 28.
KV_AT(IdentityFile, slots, 4);

static_assert(sizeof(TypeMaskSet) == 12, "TypeMaskSet size");
static_assert(sizeof(EntityRecord) == 429, "EntityRecord size");
KV_AT(EntityRecord, TypeCopy, 4);
KV_AT(EntityRecord, Flags, 28);
KV_AT(EntityRecord, Name, 108);
KV_AT(EntityRecord, FromAssc, 260);
KV_AT(EntityRecord, ToAssc, 275);
KV_AT(EntityRecord, SeqNum, 321);
KV_AT(EntityRecord, UpdateDate, 329);
KV_AT(EntityRecord, Audit, 333);
KV_AT(EntityRecord, ID, 341);
KV_AT(EntityRecord, NorvaLinkFlags, 350);
KV_AT(EntityRecord, Class, 357);
KV_AT(EntityRecord, Type, 359);
KV_AT(EntityRecord, NorvaSendFlags, 403);
KV_AT(EntityRecord, HistoryFlags, 413);
KV_AT(EntityRecord, WID, 421);
KV_AT(EntityRecord, WFlags, 425);
// This is the row read from ENTITY.DBF, a different layout from the 429-byte EntityRecord handed
// to callers; the two are not interchangeable.
static_assert(sizeof(EntityFileRecord) == 148, "EntityFileRecord size");
KV_AT(EntityFileRecord, ID, 80);
KV_AT(EntityFileRecord, CLASS, 90);
KV_AT(EntityFileRecord, TYPE, 95);
KV_AT(EntityFileRecord, NUMBER, 100);
KV_AT(EntityFileRecord, TOARROW, 105);
KV_AT(EntityFileRecord, FROMARROW, 106);
KV_AT(EntityFileRecord, TOASSC, 107);
KV_AT(EntityFileRecord, FROMASSC, 112);
KV_AT(EntityFileRecord, UPDATDATE, 117);
KV_AT(EntityFileRecord, UPDATTIME, 125);
KV_AT(EntityFileRecord, AUDIT, 131);
// The final 10 bytes, 138 to 148, have the same width as memoRef in the handle, which holds this
// field of the current entity.
KV_AT(EntityFileRecord, DESCRIPTN, 138);
static_assert(sizeof(RelatnFileRecord) == 35, "RelatnFileRecord size");
KV_AT(RelatnFileRecord, RELATION, 10);
KV_AT(RelatnFileRecord, ID2, 15);
// SEQUENCE fills the last 10 bytes, 25 to 35; a join hop's Sequence buffer has 11, one more than
// the stored field.
KV_AT(RelatnFileRecord, SEQUENCE, 25);

// Four of the members are pointers, so a hop is 46 bytes only with 4-byte pointers; with 8-byte
// ones it would be 62.
static_assert(sizeof(RelAndEntHop) == 46, "RelAndEntHop size");
KV_AT(RelAndEntHop, Relation, 4);
KV_AT(RelAndEntHop, ID2, 6);
KV_AT(RelAndEntHop, Sequence, 10);
KV_AT(RelAndEntHop, RelationMask, 14);
KV_AT(RelAndEntHop, Kind, 18);
KV_AT(RelAndEntHop, Entity, 22);
KV_AT(RelAndEntHop, Memo, 26);
KV_AT(RelAndEntHop, reserved, 30);
// The 14 bytes before Hop1 and four hops of 46 give 198. Any change to RelAndEntHop therefore
// shifts Hop2 and both saved hops and breaks this check as well.
static_assert(sizeof(RelAndEntQuery) == 198, "RelAndEntQuery size");
KV_AT(RelAndEntQuery, IOId, 4);
KV_AT(RelAndEntQuery, RowsRead, 6);
KV_AT(RelAndEntQuery, Variant, 10);
KV_AT(RelAndEntQuery, Hop1, 14);
KV_AT(RelAndEntQuery, Hop2, 60);
KV_AT(RelAndEntQuery, SavedHop1, 106);
KV_AT(RelAndEntQuery, SavedHop2, 152);

#undef KV_AT
#endif

// What the Management page does to stored walls besides export and import:
// releasing a wall's receivers, deleting one wall or all of them, binding a
// transmitter. Qt-free, so the page and the control interface share it.
#pragma once

#include <cstdint>

namespace jyt::manage {

// Returns each receiver of wall n to stand-alone operation: control mode 0 is
// sent to it and its wall membership is cleared (a grid wall's cells are
// emptied too). Does nothing when the wall does not exist. Only plain
// StationIDs reach a device record.
void ReleaseWall(uint32_t n);

// Releases wall n, then deletes its key with everything below. False when the
// wall did not exist.
bool DeleteWall(uint32_t n);

// Releases every stored wall (last to first in enumeration order) and deletes
// the whole Walls key, also subkeys that name no wall. Returns the walls released.
int DeleteAllWalls();

// Stores the transmitter in wall n (TxName as decimal text, TxId) and applies
// the wall to its receivers. False when the wall does not exist (nothing is
// created for it).
bool BindTransmitter(uint32_t n, uint32_t transmitter);

}  // namespace jyt::manage

/*
 * Holds the shared module record; Midi_EnsurePlayer only marks the player as made.
 */
#include "services/MidiModule.h"

MidiModuleRecord MidiModule;

void Midi_EnsurePlayer()
{
    MidiModule.playerCreated = true;
}

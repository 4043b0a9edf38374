/*
 * Provides the storage behind the header's extern declaration.
 */
#include "form/AppState.h"

AppStateRecord AppState;

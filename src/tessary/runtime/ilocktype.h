// ILockType: the kinds of object lock a session asks the server for before it
// edits an object.
#pragma once

/// An object lock's kind. Travels as a 32-bit integer.
enum ILockType : int {
    LockRead = 1,  ///< shared with any number of other sessions
    LockWrite = 2, ///< granted only while no other session holds the object
};

package itessary;

/** Kind of an object lock on the server. */
public enum ILockType
{
   LockRead,
   LockWrite
}

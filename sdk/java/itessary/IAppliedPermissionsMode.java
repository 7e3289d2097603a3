package itessary;

/** Which permissions apply to what a request reads. */
public enum IAppliedPermissionsMode
{
   IAPPLIED_PERMISSIONS_USER,
   IAPPLIED_PERMISSIONS_SCOPE,
   IAPPLIED_PERMISSIONS_NONE
}

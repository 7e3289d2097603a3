package icommon;

/** Order of a sort term. */
public enum ISortOrder
{
   Ascending,
   Descending
}

package itessary;

/** Direction in which a collection is fetched page by page. */
public enum IFetchDirection
{
   Forward,
   Backwards
}

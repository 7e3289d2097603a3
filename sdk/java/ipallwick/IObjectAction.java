package ipallwick;

/** What a user asks to do with an object of a view. */
public enum IObjectAction
{
   Open,
   New,
   Attach,
   Delete,
   Detach
}

package ipallwick;

/** Receives the objects a user opens or acts on in a view. */
public interface IObjectBrowse
{
   void browse(itessary.IObject object, IObjectAction action);
}

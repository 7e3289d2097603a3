package ipallwick;

/** A widget that edits one value of a view. */
public interface INodeViewEntryWidget
{
   void setValue(INodeViewValue value);
}

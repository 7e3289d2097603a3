package ipallwick;

/** A widget that shows an INodeViewTable. */
public interface INodeViewTableWidget
{
   void setTable(INodeViewTable table);
}

package ipallwick;

/** A table over a node view: its rows are the sub-views of the view set. */
public class INodeViewTable extends INodeViewModel
{
   public INodeViewTable()
   {
      init();
   }

   private native void init();
   private native void destroy();

   @Override
   protected native void setNodeViewIntern(itessary.INodeView view);

   @Override
   public void close()
   {
      destroy();
   }
}

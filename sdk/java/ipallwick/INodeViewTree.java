package ipallwick;

/** A tree over a node view. */
public class INodeViewTree extends INodeViewModel
{
   public INodeViewTree()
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
